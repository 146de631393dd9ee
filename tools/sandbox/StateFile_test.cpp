// SPDX-License-Identifier: Apache-2.0
#include "SandboxTestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace donivera::sandbox::testing {
namespace {

// These tests check that donations kept in an SQLite state file outlive the server that wrote
// them, and what happens when that file is old, locked or unusable. A restart is played by ending
// the scope of one TestSandbox and building another on the same path. This helper reads the first
// counters entry of one campaign through the HTTP API, so the tests compare what a client sees and
// not table rows. Where a test expects a change, it measures it against the seeded counters
// instead of fixed numbers.
Json counters(TestSandbox& sb) {
  return parse(sb.get("/v3/ngos/ngo-saludcerca/campaigns/cmp-clinica-movil"))["counters"][0];
}

TEST(StateFileTest, DonationsAndCountersSurviveARestart) {
  TempDir dir;
  Options opts;
  opts.stateFile = dir.file("state.db");
  Json seeded, afterTwo;
  std::string kept, cancelled;
  {
    // The scope closes the file before the next sandbox opens it; two holders at once would end in
    // StateFile::Busy.
    TestSandbox first(opts);
    seeded = counters(first);
    kept = parse(first.post("/v3/donations",
                            donationBody("cmp-clinica-movil", "EUR", "order-1", 1200)))["id"];
    cancelled = parse(first.post("/v3/donations",
                                 donationBody("cmp-clinica-movil", "EUR", "order-2", 300)))["id"];
    ASSERT_EQ(first.del("/v3/donations/" + cancelled)->status, 200);
    afterTwo = counters(first);
    // Two donations came in and one was cancelled, so donors is the seed plus 2 minus 1.
    EXPECT_EQ(afterTwo["donors"], seeded["donors"].get<int>() + 1);
  }
  {
    TestSandbox second(opts);
    EXPECT_EQ(counters(second), afterTwo);
    // A 409 rather than a 404 shows that the cancelled donation was reloaded along with its state,
    // not dropped.
    auto res = second.del("/v3/donations/" + cancelled);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 409) << "it stays cancelled";
    // A certificate needs a live donation, so a 201 shows that the kept one can still be used
    // after the restart.
    res = second.post(
        "/v3/certificates",
        R"({"donation_id": ")" + kept +
            R"(", "donor_name": "Ana", "donor_lastname": "Ruiz", "donor_email": "ana@example.com", "donor_documentNumber": "X1"})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 201) << res->body;
    res = second.del("/v3/donations/" + kept);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(parse(res)["order_code"], "order-1");
  }
  {
    TestSandbox third(opts);
    // With both donations cancelled the counters are back at the seed, which also shows that the
    // cancellation made after the first restart was stored.
    EXPECT_EQ(counters(third), seeded);
  }
  // Without the file a sandbox starts from the seed again and knows none of those ids.
  TestSandbox fresh;
  EXPECT_EQ(fresh.del("/v3/donations/" + kept)->status, 404);
}

// A file from before donations had owners, whose stored counters disagree with its donations
// (as two sandboxes sharing it once left them): the counters follow from the donations, and the
// donation is open to any accepted key.
TEST(StateFileTest, CountersFollowFromTheStoredDonationsOfAnOlderFile) {
  TempDir dir;
  const std::string path = dir.file("old.db");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // One live donation of 700 and one cancelled of 50, with stored counters (99999 donors, 1.0
    // donated) that fit neither. The donations table has no owner column.
    const char* fixture =
        "CREATE TABLE donations (id TEXT PRIMARY KEY, campaign_id TEXT NOT NULL,"
        " currency TEXT NOT NULL, order_code TEXT NOT NULL, amount INTEGER NOT NULL,"
        " cancelled INTEGER NOT NULL, widget_id TEXT NOT NULL, created_at INTEGER NOT NULL);"
        "CREATE TABLE counters (campaign_id TEXT PRIMARY KEY, donors INTEGER NOT NULL,"
        " donated REAL NOT NULL);"
        "CREATE TABLE certificates (id TEXT PRIMARY KEY, donation_id TEXT NOT NULL,"
        " donor TEXT NOT NULL);"
        "INSERT INTO donations VALUES ('don_old1', 'cmp-clinica-movil', 'EUR', 'o1', 700, 0, '', "
        "1);"
        "INSERT INTO donations VALUES ('don_old2', 'cmp-clinica-movil', 'EUR', 'o2', 50, 1, '', 2);"
        "INSERT INTO counters VALUES ('cmp-clinica-movil', 99999, 1.0);";
    ASSERT_EQ(sqlite3_exec(db, fixture, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  Json seeded;
  {
    // The reference comes from a sandbox without a state file, so the old file is still untouched
    // when the tested sandbox opens it.
    TestSandbox seedOnly;
    seeded = counters(seedOnly);
  }
  Options opts;
  opts.stateFile = path;
  opts.apiKeys = {Options::kDefaultApiKey, "key-b"};
  TestSandbox sb(opts);
  Json now = counters(sb);
  EXPECT_EQ(now["donors"], seeded["donors"].get<int>() + 1);
  // Only the live 700 is added to the seed; the cancelled 50 and the stored 1.0 leave no trace.
  EXPECT_EQ(now["donated"], seeded["donated"].get<double>() + 700);
  EXPECT_EQ(sb.del("/v3/donations/don_old1", "key-b")->status, 200);
}

// A write the file refuses is a 500 with our error shape, and memory stays as it was.
TEST(StateFileTest, AWriteTheFileRefusesIsAFailureAndChangesNothing) {
  TempDir dir;
  Options opts;
  opts.stateFile = dir.file("state.db");
  TestSandbox sb(opts);
  Json before = counters(sb);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(opts.stateFile.c_str(), &other), SQLITE_OK);
  // An exclusive transaction takes the lock at once, so the sandbox cannot write until the
  // rollback.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto res = sb.post("/v3/donations", donationBody("cmp-clinica-movil", "EUR", "o", 100));
  // The lock goes before the assertions, because a failed ASSERT leaves the test early and would
  // skip the cleanup.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(parse(res)["type"], "internal");
  EXPECT_TRUE(res->has_header("X-Request-Id"));
  EXPECT_EQ(counters(sb), before);
  // The same order code goes through once the lock is gone, so the refused attempt did not use it
  // up.
  EXPECT_EQ(sb.post("/v3/donations", donationBody("cmp-clinica-movil", "EUR", "o", 100))->status,
            201);
}

TEST(StateFileTest, AnUnusableFileStopsTheStart) {
  TempDir dir;
  Options opts;
  opts.stateFile = dir.file("no/such/dir/state.db");
  EXPECT_THROW(SandboxServer{opts}, std::runtime_error);
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // the server opens the file. They lack the SQLite header.
  std::ofstream(dir.file("junk.db")) << std::string(4096, 'j');
  opts.stateFile = dir.file("junk.db");
  EXPECT_THROW(SandboxServer{opts}, std::runtime_error);
  opts.stateFile = dir.file("taken.db");
  // It has to stay alive through the next line, since its hold on the file is what the second
  // server runs into.
  SandboxServer holder(opts);
  EXPECT_THROW(SandboxServer{opts}, StateFile::Busy) << "one process at a time";
}

} // namespace
} // namespace donivera::sandbox::testing
