// SPDX-License-Identifier: Apache-2.0
// Finding one's way: versions, help, near misses, and errors that name what to type.
#include "CliTestFixture.h"

#include <gtest/gtest.h>

namespace donivera::cli::testing {
namespace {

const std::vector<std::string> kSubcommands = {"ngos",   "campaigns",   "campaign", "donate",
                                               "cancel", "certificate", "widget"};

TEST_F(CliTest, VersionAnswersEveryWayItIsAskedWithoutKeysOrServer) {
  TempDir empty;
  std::string first;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"-V"}, {"version"}, {"--keys", "/nonexistent", "version"}}) {
    auto run = donivera(args, {{"DONIVERA_RESOURCE_DIR", empty.path()},
                               {"DONIVERA_SANDBOX_API_HOST", "127.0.0.1:1"}});
    EXPECT_EQ(run.status, args.size() == 3 ? 2 : 0) << args[0] << run.err;
    if (args.size() == 3) {
      continue; // a key file that is not there is still a mistake
    }
    EXPECT_EQ(run.err, "") << args[0];
    EXPECT_EQ(run.out.rfind("donivera ", 0), 0u) << run.out;
    EXPECT_TRUE(contains(run.out, "SDK ")) << run.out;
    EXPECT_TRUE(contains(run.out, "REST API v3)\n")) << run.out;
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
    EXPECT_TRUE(contains(overall.out, "  " + sub + " ")) << overall.out;
    auto help = donivera({"help", sub});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out, donivera({sub, "--help"}).out);
    // A subcommand's help shows what works with all of them, an example and the exit codes.
    for (const auto& part :
         std::vector<std::string>{"Usage: donivera " + sub, "--keys FILE", "--json", "--prod",
                                  "--quiet", "Example:\n  donivera " + sub,
                                  "Exit status: 0 done, 1 ", "2 the command line is wrong"}) {
      EXPECT_TRUE(contains(help.out, part)) << part << "\n" << help.out;
    }
  }
  auto certificate = donivera({"certificate", "--help"}).out;
  for (const std::string flag :
       {"--donation", "--name", "--lastname", "--email", "--document-number"}) {
    auto line = certificate.substr(certificate.find("  " + flag + " "));
    line = line.substr(0, line.find('\n'));
    EXPECT_TRUE(contains(line, "REQUIRED")) << line;
  }
  auto city = certificate.substr(certificate.find("  --city "));
  EXPECT_FALSE(contains(city.substr(0, city.find('\n')), "REQUIRED"));
}

TEST_F(CliTest, ANearMissSuggestsTheSubcommandMeant) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {{"ngoss"}, "there is no subcommand ngoss; did you mean ngos?"},
           {{"campain", "ngo-aguaviva"}, "there is no subcommand campain; did you mean campaign?"},
           {{"--json", "campaigsn", "x"}, "did you mean campaigns?"},
           {{"--keys", "donate", "dontae"}, "no subcommand dontae; did you mean donate?"},
           {{"help", "certificat"}, "there is no subcommand certificat; did you mean certificate?"},
           {{"zebra"}, "there is no subcommand zebra (see 'donivera --help')"},
       }) {
    auto run = donivera(c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
  }
}

TEST_F(CliTest, TheServersFieldComplaintsNameTheOptionToGive) {
  std::string id = donate();
  auto run = donivera({"certificate", "--donation", id, "--name", "Ana", "--lastname", "Pérez",
                       "--email", "ana@example.org"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "\n  --document-number: ")) << run.err;
  EXPECT_FALSE(contains(run.err, "donor_documentNumber")) << run.err;
  // A script reads the API's own member names.
  auto json = donivera({"certificate", "--donation", id, "--name", "Ana", "--json"});
  EXPECT_EQ(json.status, 1);
  bool named = false;
  auto error = Json::parse(json.err);
  for (const auto& field : error["fields"]) {
    named = named || field["field"] == "donor_documentNumber";
  }
  EXPECT_TRUE(named) << json.err;
}

} // namespace
} // namespace donivera::cli::testing
