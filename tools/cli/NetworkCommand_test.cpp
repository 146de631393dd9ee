// SPDX-License-Identifier: Apache-2.0
#include "CliTestFixture.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace donivera::cli::testing {
namespace {

using NetworkCommandTest = CliTest;

// Splits on line breaks. A final break adds no empty entry, but an unfinished last line counts as
// a line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    all.push_back(line);
  }
  return all;
}

TEST_F(NetworkCommandTest, ReadsTheHostFirstAndNeedsNoKeyFile) {
  TempDir empty; // no ApiKeys.plist in it
  auto run =
      donivera({"network", "--json", "localhost"}, {{"DONIVERA_RESOURCE_DIR", empty.path()}});
  ASSERT_EQ(run.status, 0) << run.err;
  auto all = lines(run.out);
  // HOST, then the internet, then the Wi-Fi: one line each, in the order run() sets up its
  // targets.
  ASSERT_EQ(all.size(), 3u) << run.out;
  // Both sides are parsed, so the order of the members and the spacing do not matter.
  EXPECT_EQ(
      Json::parse(all[0]),
      Json::parse(R"({"target":"localhost","reachable":true,"via":"interface","interface":"lo"})"));
  // Only the target is checked here and below, since the machine running the test decides whether
  // these two are reachable.
  EXPECT_EQ(Json::parse(all[1]).value("target", ""), "internet");
  EXPECT_EQ(Json::parse(all[2]).value("target", ""), "wifi");
}

TEST_F(NetworkCommandTest, ExitCodeSaysWhetherTheHostCanBeReached) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // The .invalid domain is reserved and never resolves. The empty host is refused while parsing,
  // hence status 2 and no output.
  const Case cases[] = {
      {{"network", "127.0.0.1"}, 0, "127.0.0.1: reachable via lo\n"},
      {{"network", "donivera.invalid"}, 1, "donivera.invalid: not reachable\n"},
      {{"network", ""}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto run = donivera(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Compares the first line only, as the later ones depend on the machine. With no output, find
    // gives npos, npos + 1 wraps to 0 and the result is empty, as the last row expects.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), c.out);
  }
}

// Starts the program directly, because the test needs its process id to interrupt it while it
// runs.
TEST_F(NetworkCommandTest, WatchPrintsTheStateAndEndsOnInterrupt) {
  std::string outFile = dir_->file("watch-out");
  std::vector<std::string> args = {DONIVERA_CLI_EXE, "network", "--watch", "localhost"};
  // The pointers lead into the strings of args, which must stay unchanged until posix_spawn has
  // returned.
  std::vector<char*> argv;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is standard output: the child writes to the file, which the test can read while
  // the child still runs.
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The three readings come first; then it waits for changes.
  for (int i = 0; i < 600 && lines(slurp(outFile)).size() < 3; ++i) {
    // At most 600 waits of 50 ms, about 30 seconds, so a program that prints nothing cannot hold
    // the test forever.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  // The default action of SIGINT would end the child by signal. A normal exit shows that the
  // program took the signal itself.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto all = lines(slurp(outFile));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], "localhost: reachable via lo");
}

} // namespace
} // namespace donivera::cli::testing
