// SPDX-License-Identifier: Apache-2.0
// Finding one's way: versions, help, near misses, and errors that name what to type.
#include "CliTestFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace donivera::cli::testing {
namespace {

// Runs the real program and checks how it guides someone who types something wrong or asks for
// help: versions, help texts, suggestions for misspelt words, server complaints turned into option
// names, shell completions and the man page. Each test starts the program through the fixture and
// compares its exit status and the two output streams, which are kept apart. The help text doubles
// as the reference for the installed completion files: listed() takes the subcommand and option
// names out of it, and the completions must know them too.
const std::vector<std::string> kSubcommands = {"ngos",   "campaigns",   "campaign", "donate",
                                               "cancel", "certificate", "widget",   "network"};

// An empty resource directory and a host on port 1 stand in for a machine with nothing set up, so
// status 0 means that the version needs neither.
TEST_F(CliTest, VersionAnswersEveryWayItIsAskedWithoutKeysOrServer) {
  TempDir empty;
  std::string first;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"-V"}, {"version"}, {"--keys", "/nonexistent", "version"}}) {
    auto run = donivera(args, {{"DONIVERA_RESOURCE_DIR", empty.path()},
                               {"DONIVERA_SANDBOX_API_HOST", "127.0.0.1:1"}});
    // Only the row with --keys has three arguments, so the size picks the expected status: 2 for
    // that row, 0 for the others.
    EXPECT_EQ(run.status, args.size() == 3 ? 2 : 0) << args[0] << run.err;
    if (args.size() == 3) {
      continue; // a key file that is not there is still a mistake
    }
    EXPECT_EQ(run.err, "") << args[0];
    EXPECT_EQ(run.out.rfind("donivera ", 0), 0u) << run.out;
    EXPECT_TRUE(contains(run.out, "SDK ")) << run.out;
    EXPECT_TRUE(contains(run.out, "REST API v3)\n")) << run.out;
    // Keeps the output of the first spelling; the later ones must match it to the letter.
    first = first.empty() ? run.out : first;
    EXPECT_EQ(run.out, first);
  }
}

TEST_F(CliTest, HelpNamesEverySubcommandAndExplainsEachOne) {
  auto overall = donivera({"help"});
  ASSERT_EQ(overall.status, 0) << overall.err;
  EXPECT_EQ(overall.out, donivera({"--help"}).out);
  for (const auto& sub : kSubcommands) {
    SCOPED_TRACE(sub);
    // The space after the name matters: without it, the row for campaigns would also satisfy the
    // search for campaign.
    EXPECT_TRUE(contains(overall.out, "  " + sub + " ")) << overall.out;
    auto help = donivera({"help", sub});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out, donivera({sub, "--help"}).out);
    // A subcommand's help shows what works with all of them, an example and the exit codes.
    for (const auto& part : std::vector<std::string>{
             "Usage: donivera " + sub, "--keys FILE", "--json", "--prod", "--quiet",
             "Example:\n  donivera " + sub, "Exit status: 0 ", "2 the command line is wrong"}) {
      EXPECT_TRUE(contains(help.out, part)) << part << "\n" << help.out;
    }
  }
  auto certificate = donivera({"certificate", "--help"}).out;
  for (const std::string flag :
       {"--donation", "--name", "--lastname", "--email", "--document-number"}) {
    // If the flag is not in the help, find gives npos and substr throws std::out_of_range, which
    // fails the test.
    auto line = certificate.substr(certificate.find("  " + flag + " "));
    // Cut at the end of the line, so that REQUIRED on a neighbouring option does not count for
    // this one.
    line = line.substr(0, line.find('\n'));
    EXPECT_TRUE(contains(line, "REQUIRED")) << line;
  }
  // The counterpart: an optional field must not carry the mark.
  auto city = certificate.substr(certificate.find("  --city "));
  EXPECT_FALSE(contains(city.substr(0, city.find('\n')), "REQUIRED"));
}

TEST_F(CliTest, ANearMissSuggestsTheSubcommandMeant) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The rows cover more than spelling. Dropping one letter turns campaigsn into campaign, yet
  // campaigns is expected, so swapped neighbours must count as a close match. In "--keys donate
  // dontae" the word donate is the value of --keys and not the subcommand. "--campaing=c" has its
  // value attached. Words that resemble nothing, such as zebra, get no suggestion.
  for (const auto& c : std::vector<Case>{
           {{"ngoss"}, "there is no subcommand ngoss; did you mean ngos?"},
           {{"campain", "ngo-aguaviva"}, "there is no subcommand campain; did you mean campaign?"},
           {{"--json", "campaigsn", "x"}, "did you mean campaigns?"},
           {{"--keys", "donate", "dontae"}, "no subcommand dontae; did you mean donate?"},
           {{"help", "certificat"}, "there is no subcommand certificat; did you mean certificate?"},
           {{"zebra"}, "there is no subcommand zebra (see 'donivera --help')"},
           {{"ngos", "--limt", "5"}, "--limt is no option of ngos; did you mean --limit?"},
           {{"campaigns", "x", "--jsno"}, "--jsno is no option of campaigns; did you mean --json?"},
           {{"donate", "--campaing=c", "--amount", "1"}, "did you mean --campaign?"},
           {{"ngos", "--zebra"}, "The following argument was not expected: --zebra"},
       }) {
    auto run = donivera(c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    // Complaints belong on standard error, so a script that captures standard output gets nothing
    // from a mistyped command.
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
  }
}

TEST_F(CliTest, TheServersFieldComplaintsNameTheOptionToGive) {
  std::string id = donate();
  auto run = donivera({"certificate", "--donation", id, "--name", "Ana", "--lastname", "Pérez",
                       "--email", "ana@example.org"});
  // Status 1 and not 2: the missing document number is reported by the API, not by the command
  // line check, although the help marks the option as REQUIRED.
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "\n  --document-number: ")) << run.err;
  EXPECT_FALSE(contains(run.err, "donor_documentNumber")) << run.err;
  // A script reads the API's own member names.
  auto json = donivera({"certificate", "--donation", id, "--name", "Ana", "--json"});
  EXPECT_EQ(json.status, 1);
  // The last name and e-mail are left out as well, so the list may hold several fields; the loop
  // looks for this one at any position.
  bool named = false;
  auto error = Json::parse(json.err);
  for (const auto& field : error["fields"]) {
    named = named || field["field"] == "donor_documentNumber";
  }
  EXPECT_TRUE(named) << json.err;
}

// The names a help section lists: the first word of each entry after `title` up to a blank line
// (an option's long name; a wrapped description's lines start with no name).
std::vector<std::string> listed(const std::string& help, const std::string& title) {
  std::vector<std::string> words;
  std::istringstream lines(help.substr(help.find(title + "\n") + title.size() + 1));
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    // Entries are indented by exactly two spaces, so a third space marks a wrapped description.
    // The length test comes first because line[2] needs three characters.
    if (line.size() < 3 || line[2] == ' ') {
      continue;
    }
    // "-h,--help" and "-q,--quiet": the long name.
    words.push_back(word.substr(word.find(',') == std::string::npos ? 0 : word.find(',') + 1));
  }
  return words;
}

TEST_F(CliTest, CompletionAndManPageInstallWithTheCommandAndKnowEverySubcommand) {
  TempDir prefix;
  std::string install = std::string("'") + DONIVERA_CMAKE_COMMAND + "' --install '" +
                        DONIVERA_BINARY_DIR + "' --component cli --prefix '" + prefix.path() +
                        "' > /dev/null";
  // Later steps read the installed files, so a failed install ends the test here.
  ASSERT_EQ(std::system(install.c_str()), 0) << install;
  const std::string bash = prefix.path() + "/share/bash-completion/completions/donivera";
  const std::string zsh = slurp(prefix.path() + "/share/zsh/site-functions/_donivera");
  const std::string man = slurp(prefix.path() + "/share/man/man1/donivera.1");
  ASSERT_TRUE(std::filesystem::is_regular_file(prefix.path() + "/bin/donivera"));
  ASSERT_TRUE(std::filesystem::is_regular_file(bash));
  // slurp() returns an empty string for a file it cannot open, so this also checks that the file
  // exists.
  ASSERT_FALSE(zsh.empty());
  ASSERT_FALSE(man.empty());

  // What bash offers after the words typed so far.
  auto offered = [&](const std::string& words) {
    // The script plays the part of an interactive bash: it fills COMP_WORDS, points COMP_CWORD at
    // the last word and calls the completion function. Passing '' gives (donivera ''), so
    // COMP_CWORD is 1 and the word being completed is still empty.
    std::string out = prefix.file("offered"), script = prefix.file("offer.sh");
    std::ofstream(script) << "source '" << bash << "'\nCOMP_WORDS=(donivera " << words
                          << ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_donivera\n"
                          << "printf '%s\\n' \"${COMPREPLY[@]}\" > '" << out << "'\n";
    EXPECT_EQ(std::system(("bash '" + script + "'").c_str()), 0) << words;
    // The leading newline lets the first offer be found as "\nword\n" like the rest, which rules
    // out matches on part of a word.
    return "\n" + slurp(out);
  };
  auto help = donivera({"--help"}).out;
  auto subcommands = listed(help, "Subcommands:");
  // Guards the loop below, which would pass without checking anything if the section came out
  // empty.
  ASSERT_GE(subcommands.size(), 7u) << help;
  auto firstWords = offered("''");
  for (const auto& sub : subcommands) {
    SCOPED_TRACE(sub);
    EXPECT_TRUE(contains(firstWords, "\n" + sub + "\n")) << firstWords;
    EXPECT_TRUE(contains(zsh, "'" + sub + ":")) << "zsh";
    EXPECT_TRUE(contains(man, sub)) << "man page";
    if (sub == "help" || sub == "version") {
      continue;
    }
    // These subcommands take an id before their options; x fills that place so that completion is
    // asked for options.
    std::string needsArgument =
        sub == "campaigns" || sub == "campaign" || sub == "cancel" ? "x " : "";
    auto options = offered(sub + " " + needsArgument + "--");
    for (const auto& option : listed(donivera({sub, "--help"}).out, "Options:")) {
      EXPECT_TRUE(contains(options, "\n" + option + "\n")) << option << options;
      // The bracket opens the description in a zsh option spec, so the name must end there and a
      // longer option cannot match.
      EXPECT_TRUE(option == "--help" || contains(zsh, option + "[")) << option << " in zsh";
    }
  }
  auto globals = offered("--");
  for (const auto& option : listed(help, "Options:")) {
    EXPECT_TRUE(contains(globals, "\n" + option + "\n")) << option << globals;
  }
  // Both languages must be offered as values of --lang, next to each other and in this order.
  EXPECT_TRUE(contains(offered("widget --lang ''"), "\nSPA\nENG\n"));
}

} // namespace
} // namespace donivera::cli::testing
