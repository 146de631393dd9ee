// SPDX-License-Identifier: Apache-2.0
// What comes back, as a person reads it and as a script takes it.
#include "CliTestFixture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace donivera::cli::testing {
namespace {

// Checks what the program prints when the API answers, in its forms for people (tables, blocks,
// colour, a spinner) and for scripts (--json and --quiet). Tests often run the same subcommand
// with --json first and derive the expected text from that, so they follow the sandbox's data.
// Where the sandbox has no suitable data, a fault is installed just before the run to serve a
// prepared body or a delay. The sandbox is shared by the whole suite, so a fault has to be used up
// by the run it is meant for. Runs on a pseudo-terminal return both streams together in out.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Amounts travel in minor units: 505 reads as 5.05 EUR in the table and stays 505 in JSON.
TEST_F(CliTest, MoneyReadsAsMoneyAndJsonKeepsTheApisNumbers) {
  auto added = donivera({"donate", "--campaign", "cmp-pozos-sahel", "--amount", "505"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_TRUE(contains(added.out, "\namount            5.05 EUR\n")) << added.out;
  EXPECT_TRUE(contains(added.out, "\ncampaign target   15000.00 EUR\n")) << added.out;

  auto json = donivera({"donate", "--campaign", "cmp-pozos-sahel", "--amount", "505", "--json"});
  EXPECT_EQ(json.json()["amount"], 505);

  auto campaign = donivera({"campaign", "ngo-aguaviva", "cmp-pozos-sahel"});
  auto objective = donivera({"campaign", "ngo-aguaviva", "cmp-pozos-sahel", "--json"})
                       .json()["collection_objective"]["total"]
                       .get<long long>();
  // Adding 100 and dropping the first digit keeps the leading zero of the cents: for 505, 505 /
  // 100 is 5, and 5 + 100 gives "105", then "05".
  EXPECT_TRUE(contains(campaign.out, "\nobjective   " + std::to_string(objective / 100) + "." +
                                         std::to_string(objective % 100 + 100).substr(1) +
                                         " EUR\n"))
      << campaign.out;

  // Each currency by its own minor unit.
  Json page = {
      {"items",
       {{{"id", "cmp-yen"}, {"currency", "JPY"}, {"collection_objectives", {{{"total", 5000}}}}},
        {{"id", "cmp-dinar"},
         {"currency", "KWD"},
         {"collection_objectives", {{{"total", 5000}}}}}}},
      {"total", 2}};
  // A fault of kind status with status 200 replaces the answer with this page. With a count of 1
  // it serves one request, after which the sandbox's own campaigns are back.
  Json fault = {{"kind", "status"},    {"status", 200},
                {"body", page.dump()}, {"content_type", "application/json"},
                {"count", 1},          {"path", "/v3/ngos/ngo-aguaviva/campaigns"}};
  ASSERT_TRUE(installFault(fault.dump()));
  auto table = donivera({"campaigns", "ngo-aguaviva"});
  ASSERT_EQ(table.status, 0) << table.err;
  // The same 5000 shows the difference: the yen has no minor unit, while the dinar has three
  // decimals.
  EXPECT_TRUE(contains(table.out, " 5000 JPY ")) << table.out;
  EXPECT_TRUE(contains(table.out, " 5.000 KWD ")) << table.out;
}

// Ids and addresses stay whole at every width; a table that cannot hold becomes blocks.
TEST_F(CliTest, IdsAndAddressesAreNeverCutAtAnyWidth) {
  auto ngos = donivera({"ngos", "--json"}).json();
  ASSERT_GT(ngos.size(), 1u);
  for (std::string columns : {"30", "45", "100", "240"}) {
    SCOPED_TRACE(columns);
    auto run = donivera({"ngos"}, {{"COLUMNS", columns}});
    ASSERT_EQ(run.status, 0) << run.err;
    const bool blocks = run.out.rfind("id ", 0) == 0;
    // Of the widths tried, 30 and 45 must give blocks, 100 and 240 a table.
    EXPECT_EQ(blocks, std::stoi(columns) < 60) << run.out;
    for (const auto& ngo : ngos) {
      // An id ends its line in a block and is followed by padding in a table; checking the
      // character after it shows that nothing was cut or added.
      EXPECT_TRUE(contains(run.out, ngo["id"].get<std::string>() + (blocks ? "\n" : " ")))
          << run.out;
      EXPECT_TRUE(contains(run.out, ngo["url"].get<std::string>())) << run.out;
    }
    EXPECT_FALSE(contains(run.out, "https…")) << run.out;
    EXPECT_TRUE(blocks || run.out.rfind("ID ", 0) == 0) << run.out;
    if (blocks) {
      // A blank line between records, one `name value` line per field.
      EXPECT_EQ(linesOf(run.out).size(), ngos.size() * 5 - 1) << run.out;
      EXPECT_TRUE(contains(run.out, "\n\nid ")) << run.out;
    }
  }
  auto campaign = donivera({"campaign", "ngo-aguaviva", "cmp-pozos-sahel"}, {{"COLUMNS", "30"}});
  EXPECT_TRUE(contains(campaign.out, "\npage        https://donivera.example.org/c/pozos-sahel\n"))
      << campaign.out;
}

TEST_F(CliTest, AnEmptyPageSaysSoAndHowManyThereAre) {
  // The NGO list is a bare array, so its size is the count; a campaigns page carries its own
  // total.
  auto ngos = donivera({"ngos", "--all", "--json"}).json();
  auto total = donivera({"campaigns", "ngo-aguaviva", "--json"}).json()["total"].get<int>();
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {{"ngos", "--offset", "100"},
            "No NGOs from offset 100: there are " + std::to_string(ngos.size()) + " in all.\n"},
           {{"campaigns", "ngo-aguaviva", "--offset", "100"},
            "No campaigns from offset 100: ngo-aguaviva has " + std::to_string(total) +
                " in all.\n"},
       }) {
    auto run = donivera(c.args);
    EXPECT_EQ(run.out, c.text) << run.err;
  }
  // An empty first page, which the sandbox's own data would not give.
  Json fault = {{"kind", "status"}, {"status", 200},
                {"body", "[]"},     {"content_type", "application/json"},
                {"count", 1},       {"path", "/v3/ngos"}};
  ASSERT_TRUE(installFault(fault.dump()));
  // No offset was asked for, so the message mentions neither an offset nor a count.
  EXPECT_EQ(donivera({"ngos"}).out, "No NGOs.\n");
  // A script still gets a document.
  EXPECT_EQ(donivera({"ngos", "--offset", "100", "--json"}).json(), Json::array());
}

TEST_F(CliTest, AllWalksEveryPageAndQuietPrintsOnlyIds) {
  auto whole = donivera({"ngos", "--json"}).json();
  ASSERT_GT(whole.size(), 2u);
  std::string ids;
  for (const auto& ngo : whole) {
    ids += ngo["id"].get<std::string>() + "\n";
  }
  // Earlier runs are in the journal too; only entries from this position on belong to the walk.
  auto before = sandbox_->server().journal().list(0).size();
  auto walked = donivera({"ngos", "--all", "--limit", "2", "--quiet"});
  ASSERT_EQ(walked.status, 0) << walked.err;
  EXPECT_EQ(walked.out, ids);
  std::size_t pages = 0;
  auto journal = sandbox_->server().journal().list(0);
  for (auto i = before; i < journal.size(); ++i) {
    pages += contains(journal[i].value("query", ""), "limit=2");
  }
  // The walk ends at an empty page and not at a short one: 5 NGOs take pages of 2, 2 and 1, then
  // one more request, so (5 + 1) / 2 + 1 = 4.
  EXPECT_EQ(pages, (whole.size() + 1) / 2 + 1) << "pages of two, then the empty one";

  auto campaigns = donivera({"campaigns", "ngo-aguaviva", "--all", "--limit", "1", "--json"});
  ASSERT_EQ(campaigns.status, 0) << campaigns.err;
  auto list = campaigns.json();
  // The merged document must hold as many items as the total it states, although each page brought
  // one.
  EXPECT_EQ(list["items"].size(), list["total"].get<std::size_t>());
  auto table = donivera({"campaigns", "ngo-aguaviva", "--all", "--limit", "1"});
  auto count = std::to_string(list["total"].get<int>());
  EXPECT_TRUE(contains(table.out, "\n" + count + " of " + count + " campaigns\n")) << table.out;

  // A page without a total does not end the walk.
  Json untotalled = {{"items", {{{"id", "cmp-first"}}}}};
  Json fault = {{"kind", "status"},
                {"status", 200},
                {"body", untotalled.dump()},
                {"content_type", "application/json"},
                {"count", 1},
                {"path", "/v3/ngos/ngo-aguaviva/campaigns"}};
  // Only the first request of the next walk gets the page without a total; the following ones
  // reach the real list.
  ASSERT_TRUE(installFault(fault.dump()));
  auto walkedOn = donivera({"campaigns", "ngo-aguaviva", "--all", "--limit", "1", "--quiet"});
  std::string rest;
  // Starts at 1 because cmp-first took the place of the first campaign, and the walk goes on from
  // offset 1.
  for (std::size_t i = 1; i < list["items"].size(); ++i) {
    rest += list["items"][i]["id"].get<std::string>() + "\n";
  }
  EXPECT_EQ(walkedOn.out, "cmp-first\n" + rest);

  auto donation = donivera({"donate", "--campaign", "cmp-pozos-sahel", "--amount", "5", "-q"});
  ASSERT_EQ(donation.status, 0) << donation.err;
  EXPECT_EQ(linesOf(donation.out).size(), 1u);
  EXPECT_EQ(donation.out.rfind("don_", 0), 0u) << donation.out;

  // Bare ids and a JSON document exclude each other, so asking for both is a command line mistake.
  auto both = donivera({"ngos", "--quiet", "--json"});
  EXPECT_EQ(both.status, 2) << both.err;
}

TEST_F(CliTest, TheWidgetsLanguageIsCheckedAgainstTheOnesItHas) {
  auto run = donivera({"widget", "--lang", "FRA", "--headless"});
  // Status 2 puts an unknown language among the command line mistakes, and the message lists the
  // valid ones.
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(contains(run.err, "--lang: FRA is not a language of the widget (it has SPA and ENG)"))
      << run.err;
}

TEST_F(CliTest, CtrlCWipesTheSpinnerAndEndsAsInterrupted) {
  // Holds the answer back for four seconds, which leaves time for the spinner to appear and for
  // Ctrl-C to arrive before any table.
  auto fault = installFault(R"({"kind": "latency", "ms": 4000, "count": 1, "path": "/v3/ngos"})");
  ASSERT_TRUE(fault && fault->status == 201);
  // The bytes E2 80 A6 are the ellipsis in UTF-8; the fixture types Ctrl-C once this text has
  // shown.
  auto run = donivera_on_terminal({"ngos"}, {}, 80, "Listing NGOs\xE2\x80\xA6");
  // 130 is 128 plus the number of SIGINT. The fixture reports the same for a process killed by
  // that signal, so the wiping checked below is what shows an orderly end.
  EXPECT_EQ(run.status, 130) << run.out;
  auto frame = run.out.rfind("Listing NGOs\xE2\x80\xA6");
  ASSERT_NE(frame, std::string::npos) << run.out;
  // Carriage return and "erase to end of line", searched from the last frame on because earlier
  // frames may contain the same sequence.
  auto wiped = run.out.find("\r\x1b[K", frame);
  ASSERT_NE(wiped, std::string::npos) << run.out;
  EXPECT_FALSE(contains(run.out.substr(wiped), "Listing")) << run.out;
  EXPECT_FALSE(contains(run.out, "ID ")) << run.out;
}

TEST_F(CliTest, ColourOnATerminalOnlyAndNeverWithNoColor) {
  const std::string red = "\x1b[1;31m", green = "\x1b[32mactive\x1b[0m";
  // An empty NO_COLOR counts as not set. Giving both variables here replaces those of whoever runs
  // the tests, which could otherwise change the result.
  std::map<std::string, std::string> terminal = {{"TERM", "xterm"}, {"NO_COLOR", ""}};
  auto failed = donivera_on_terminal({"campaigns", "ngo-nobody"}, terminal);
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(contains(failed.out, red + "donivera: GET_CAMPAIGNS failed: 404")) << failed.out;
  auto listed = donivera_on_terminal({"campaigns", "ngo-aguaviva"}, terminal, 140);
  EXPECT_TRUE(contains(listed.out, green)) << listed.out;
  auto usage = donivera_on_terminal({"ngoss"}, terminal);
  EXPECT_TRUE(contains(usage.out, red + "donivera: there is no subcommand")) << usage.out;

  // Either setting alone must turn colour off: NO_COLOR with a value on a capable terminal, or a
  // dumb terminal with NO_COLOR empty.
  for (const auto& env : std::vector<std::map<std::string, std::string>>{
           {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, {{"TERM", "dumb"}, {"NO_COLOR", ""}}}) {
    auto plain = donivera_on_terminal({"campaigns", "ngo-nobody"}, env);
    EXPECT_FALSE(contains(plain.out, red)) << plain.out;
    auto table = donivera_on_terminal({"campaigns", "ngo-aguaviva"}, env, 140);
    EXPECT_FALSE(contains(table.out, green)) << table.out;
  }
  // Not a terminal: no colour whatever the settings say.
  auto piped = donivera({"campaigns", "ngo-nobody"}, terminal);
  // Looks for the bare escape byte, so any control sequence fails the check and not just the red
  // one.
  EXPECT_FALSE(contains(piped.err, "\x1b")) << piped.err;
}

} // namespace
} // namespace donivera::cli::testing
