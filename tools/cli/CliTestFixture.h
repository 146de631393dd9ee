// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "SandboxTestSupport.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace donivera::cli::testing {

using sandbox::testing::TempDir;
using sandbox::testing::TestSandbox;
using Json = nlohmann::json;

/// What one run of the program left behind.
struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
  Json json() const { return Json::parse(out); }
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

/// The real program against a sandbox of its own, shared by the tests of a suite.
class CliTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sandbox_ = new TestSandbox();
    dir_ = new TempDir();
    sandbox_->server().writeKeys(dir_->path());
  }
  static void TearDownTestSuite() {
    delete sandbox_;
    delete dir_;
  }

  /// The environment of a run: ours, with the settings pointing at the sandbox and `extraEnv`
  /// added or replacing (no COLUMNS unless given).
  static std::vector<std::string> environment(const std::map<std::string, std::string>& extraEnv) {
    std::string host = "127.0.0.1:" + std::to_string(sandbox_->port());
    std::map<std::string, std::string> env = {{"DONIVERA_SANDBOX_API_HOST", host},
                                              {"DONIVERA_API_HOST", host},
                                              {"DONIVERA_WIDGET_HOST", host},
                                              {"DONIVERA_CA_FILE", sandbox_->caFile()},
                                              {"DONIVERA_RESOURCE_DIR", dir_->path()}};
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      auto name = entry.substr(0, entry.find('='));
      if (name != "COLUMNS" && !env.count(name)) {
        env[name] = entry.substr(name.size() + 1);
      }
    }
    for (const auto& [name, value] : extraEnv) {
      env[name] = value;
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) {
      entries.push_back(name + "=" + value);
    }
    return entries;
  }

  /// Runs `donivera ARGS` with standard output and error in files, standard input from `input`.
  CliRun donivera(std::vector<std::string> args, std::map<std::string, std::string> extraEnv = {},
                  const std::string& input = "/dev/null") {
    std::vector<std::string> entries = environment(extraEnv);
    std::vector<char*> envp;
    for (auto& entry : entries) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    args.insert(args.begin(), DONIVERA_CLI_EXE);
    std::vector<char*> argv;
    for (auto& arg : args) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    std::string outFile = dir_->file("out"), errFile = dir_->file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    CliRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = slurp(outFile);
    run.err = slurp(errFile);
    return run;
  }

  /// Runs `donivera ARGS` on a terminal of its own (a pseudo-terminal `columns` wide) and returns
  /// everything it wrote there, both streams together, in `out`. With `interruptAt`, types
  /// Ctrl-C once that text has shown.
  CliRun donivera_on_terminal(std::vector<std::string> args,
                              std::map<std::string, std::string> extraEnv = {},
                              unsigned short columns = 100, const std::string& interruptAt = "") {
    std::vector<std::string> entries = environment(extraEnv);
    args.insert(args.begin(), DONIVERA_CLI_EXE);
    // Built before the fork: the sandbox's threads may hold the allocator's lock at that moment.
    std::vector<char*> argv, envp;
    for (auto& arg : args) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    for (auto& entry : entries) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    CliRun run;
    int terminal = -1;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 40;
    pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (pid < 0) {
      return run;
    }
    bool interrupted = interruptAt.empty();
    char buffer[4096];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) {
      run.out.append(buffer, static_cast<std::size_t>(n));
      if (!interrupted && run.out.find(interruptAt) != std::string::npos) {
        interrupted = write(terminal, "\x03", 1) == 1;
      }
    }
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
  }

  /// Installs a fault on a connection of its own: the suite's shared client may hold one the
  /// sandbox has closed for idling while a run waited.
  static httplib::Result installFault(const std::string& fault) {
    auto client = sandbox_->client();
    return client->Post("/_sandbox/faults", fault, "application/json");
  }

  /// A fresh donation's id.
  std::string donate() {
    auto run = donivera({"donate", "--campaign", "cmp-pozos-sahel", "--amount", "250", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.json().value("id", "");
  }

  static inline TestSandbox* sandbox_ = nullptr;
  static inline TempDir* dir_ = nullptr;
};

} // namespace donivera::cli::testing
