// SPDX-License-Identifier: Apache-2.0
// The real program against a sandbox of its own, as an integrator runs it.
#include "CliTestFixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace donivera::cli::testing {
namespace {

// Drives the command line from outside and judges it by exit status, standard output and standard
// error. The tests expect 0 for success, 1 when a request fails or the keys are unusable, and 2
// for usage errors. The fixture's sandbox_ is the server the runs talk to unless an environment
// entry sends them elsewhere; tests also reach into it to plant faults and read its journal. A
// fault has to be in place before the run that should meet it, and is used up after one request.
// Errors are checked both as text and as the JSON that --json gives.
TEST_F(CliTest, NgosAsATableAndAsJsonWithPaging) {
  auto table = donivera({"ngos"});
  ASSERT_EQ(table.status, 0) << table.err;
  // rfind with position 0 can only match at the very start, so comparing its result with 0 is a
  // starts-with test; a miss gives npos.
  EXPECT_EQ(table.out.rfind("ID ", 0), 0u) << table.out;
  // The newline in front pins the id to the start of a row, so a mention elsewhere in the table
  // does not count.
  EXPECT_TRUE(contains(table.out, "\nngo-aguaviva ")) << table.out;
  EXPECT_TRUE(contains(table.out, " Fundación Agua Viva ")) << table.out;
  // The library's request lines are dropped without --verbose: both streams stay clean.
  EXPECT_EQ(table.err, "");
  EXPECT_FALSE(contains(table.out, "DonorAPI"));

  // Offset 1 skips the first NGO and limit 2 caps the rest, so the size checks the limit and the
  // first id checks the skip.
  auto json = donivera({"ngos", "--offset", "1", "--limit", "2", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  auto list = json.json();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "ngo-aulasabiertas");
  EXPECT_TRUE(list[0]["logos"].is_object());
}

TEST_F(CliTest, CampaignsOfAnNgoWithTheirTotal) {
  auto table = donivera({"campaigns", "ngo-aguaviva", "--limit", "2"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_TRUE(contains(table.out, "STATUS")) << table.out;
  EXPECT_TRUE(contains(table.out, "cmp-")) << table.out;

  // Run without --limit, so that the total is read independently of the table's cut to two rows.
  auto json = donivera({"campaigns", "ngo-aguaviva", "--json"}).json();
  ASSERT_TRUE(json["items"].is_array());
  EXPECT_GT(json["total"].get<int>(), 0);
  // The closing line sets the rows shown against the server's total: with a total of 7 it must
  // read "2 of 7 campaigns".
  EXPECT_TRUE(
      contains(table.out, "2 of " + std::to_string(json["total"].get<int>()) + " campaigns\n"))
      << table.out;
  for (const auto& item : json["items"]) {
    EXPECT_EQ(item["ngo_id"], "ngo-aguaviva");
  }
}

TEST_F(CliTest, OneCampaignAsFieldsAndAsJson) {
  auto table = donivera({"campaign", "ngo-aguaviva", "cmp-pozos-sahel"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out.rfind("id ", 0), 0u) << table.out;
  EXPECT_TRUE(contains(table.out, "cmp-pozos-sahel"));
  EXPECT_TRUE(contains(table.out, "\nstatus "));

  auto json = donivera({"campaign", "ngo-aguaviva", "cmp-pozos-sahel", "--json"}).json();
  EXPECT_EQ(json["id"], "cmp-pozos-sahel");
  EXPECT_EQ(json["currency"], "EUR");
  EXPECT_GT(json["collection_objective"]["total"].get<long long>(), 0);
}

TEST_F(CliTest, DonateCancelAndRequestACertificate) {
  // An order code given by hand must come back in the printed donation.
  auto added = donivera(
      {"donate", "--campaign", "cmp-pozos-sahel", "--amount", "500", "--order", "o-cli-1"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out.rfind("Donation added\nid ", 0), 0u) << added.out;
  EXPECT_TRUE(contains(added.out, "o-cli-1"));

  // The steps below share this one donation, so the test stops here if there is no id.
  std::string id = donate();
  ASSERT_FALSE(id.empty());
  auto certificate =
      donivera({"certificate", "--donation", id, "--name", "Ana", "--lastname", "Pérez", "--email",
                "ana@example.org", "--document-number", "12345678Z"});
  ASSERT_EQ(certificate.status, 0) << certificate.err;
  EXPECT_EQ(certificate.out.rfind("Certificate requested: crt_", 0), 0u) << certificate.out;

  // The cancel follows the certificate because it changes the donation's state, which the second
  // cancel then runs into.
  auto cancelled = donivera({"cancel", id, "--json"});
  ASSERT_EQ(cancelled.status, 0) << cancelled.err;
  EXPECT_EQ(cancelled.json()["id"], id);

  // A second cancel is the server's conflict, shown in full on standard error.
  auto again = donivera({"cancel", id});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "");
  // The first line names the request, then the status code, then the server's error type; further
  // details follow on lines indented by two spaces.
  EXPECT_EQ(again.err.rfind("donivera: CANCEL_DONATION failed: 409 conflict: ", 0), 0u)
      << again.err;
  EXPECT_TRUE(contains(again.err, "\n  request id: req_")) << again.err;
}

TEST_F(CliTest, TheDonorMayComeFromAFile) {
  std::string id = donate();
  TempDir files;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the program opens it.
  std::ofstream(files.file("donor.json"))
      << R"({"donation_id": ")" << id
      << R"(", "donor_name": "Ana", "donor_lastname": "Pérez", "donor_email": "ana@example.org",
            "donor_documentNumber": "12345678Z", "donor_city": "Madrid"})";
  auto run = donivera({"certificate", "--from", files.file("donor.json"), "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.json()["request"].get<std::string>().rfind("crt_", 0), 0u);
}

TEST_F(CliTest, TheDonorMayComeFromStandardInput) {
  std::string id = donate();
  TempDir files;
  std::ofstream(files.file("donor.json"))
      << R"({"donation_id": ")" << id
      << R"(", "donor_name": "Ana", "donor_lastname": "Pérez", "donor_email": "ana@example.org",
            "donor_documentNumber": "12345678Z"})";
  // The third argument names the file that becomes the program's standard input, which "--from -"
  // then reads.
  auto run = donivera({"certificate", "--from", "-", "--json"}, {}, files.file("donor.json"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.json()["request"].get<std::string>().rfind("crt_", 0), 0u);

  // Standard input is bounded too.
  auto endless = donivera({"certificate", "--from", "-"}, {}, "/dev/zero");
  // /dev/zero has no end, so the run finishing at all shows that reading stops at the limit;
  // status 2 puts an oversized input among the usage errors.
  EXPECT_EQ(endless.status, 2);
  EXPECT_TRUE(contains(endless.err, "is larger than 64 KiB")) << endless.err;
}

TEST_F(CliTest, KeyFilesThatCannotBeKeysAreRefusedBeforeAnyCopy) {
  // One folder holds the inputs and the other serves only as the program's TMPDIR, so whatever
  // turns up in the second was put there by a run.
  TempDir keys, tmp;
  std::string fifo = keys.file("keys.fifo");
  // Opening a FIFO for reading normally blocks until a writer comes, so a program that opened it
  // before looking at its type would hang here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string big = keys.file("big.plist");
  { std::ofstream touch(big); }
  ASSERT_EQ(truncate(big.c_str(), 300L << 20), 0); // sparse: no disk is used
  // The same oversized file under the name the resource folder is searched for, since a file
  // already called ApiKeys.plist must not slip past the size check.
  std::string bigNamed = keys.file("ApiKeys.plist");
  { std::ofstream touch(bigNamed); }
  ASSERT_EQ(truncate(bigNamed.c_str(), 300L << 20), 0);
  struct Case {
    std::string file;
    std::string reason;
  };
  for (const auto& c : std::vector<Case>{{fifo, "is not a regular file"},
                                         {"/dev/zero", "is not a regular file"},
                                         {keys.path(), "is a folder"},
                                         {big, "is larger than 64 KiB"},
                                         {bigNamed, "is larger than 64 KiB"}}) {
    auto run = donivera({"ngos", "--keys", c.file}, {{"TMPDIR", tmp.path()}});
    EXPECT_EQ(run.status, 2) << c.file << run.err;
    EXPECT_TRUE(contains(run.err, c.file + " " + c.reason)) << run.err;
    // A std::filesystem exception that reached the user unworded would carry this phrase; the
    // reason has to be the program's own.
    EXPECT_FALSE(contains(run.err, "filesystem error")) << run.err;
  }
  // Checked once after all the runs: none of the refused files may have left a copy behind.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST_F(CliTest, ApiErrorsExitOneWithTheServersWholeComplaint) {
  // Amount and currency are both wrong in one request, so that the output must list both fields
  // rather than stop at the first.
  auto refused =
      donivera({"donate", "--campaign", "cmp-pozos-sahel", "--amount", "0", "--currency", "USD"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err.rfind("donivera: ADD_DONATION failed: 400 invalid_request: ", 0), 0u)
      << refused.err;
  EXPECT_TRUE(contains(refused.err, "\n  amount: ")) << refused.err;
  EXPECT_TRUE(contains(refused.err, "\n  currency: ")) << refused.err;

  // With --json the error is an object too, and still goes to standard error.
  auto json = donivera({"campaigns", "ngo-nobody", "--json"});
  EXPECT_EQ(json.status, 1);
  auto error = Json::parse(json.err);
  EXPECT_EQ(error["request"], "GET_CAMPAIGNS");
  EXPECT_EQ(error["code"], 404);
  EXPECT_EQ(error["type"], "not_found");
  EXPECT_EQ(error["request_id"].get<std::string>().rfind("req_", 0), 0u);
}

TEST_F(CliTest, AServerThatNeverAnswersEndsAsA408) {
  // The stall of 8000 ms outlasts the client's 5 s time-out by 3 s, so the run gives up before the
  // server would answer.
  auto fault = installFault(R"({"kind": "stall", "ms": 8000, "count": 1, "path": "/v3/ngos"})");
  ASSERT_TRUE(fault && fault->status == 201);
  auto run = donivera({"ngos"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  const std::string host = "127.0.0.1:" + std::to_string(sandbox_->port());
  // Compared whole, so any change in the wording, the host or the CA path shows up here.
  EXPECT_EQ(run.err, "donivera: GET_NGOS failed: 408: time-out after 5 s\n  tried the sandbox API "
                     "host " +
                         host + ": check DONIVERA_SANDBOX_API_HOST and DONIVERA_CA_FILE (" +
                         sandbox_->caFile() + ")\n");
}

// Each way of reaching no server says which one, and what went wrong there.
TEST_F(CliTest, NoAnswerSaysWhyWhichHostAndWhichSettings) {
  // Holds the address together with the port, in the form the messages print.
  const std::string port = "127.0.0.1:" + std::to_string(sandbox_->port());
  // Authorities, but not the sandbox's.
  const std::string otherCa = "/etc/ssl/certs/ca-certificates.crt";
  // env lists only what a case overrides. The two CA cases leave the host setting alone and so
  // expect the sandbox's own address; the others expect the host they set.
  const struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::string host;
    std::string why;
  } cases[] = {
      {"closed port",
       {{"DONIVERA_SANDBOX_API_HOST", "127.0.0.1:1"}},
       "127.0.0.1:1",
       "connection refused by 127.0.0.1:1"},
      {"unknown name",
       {{"DONIVERA_SANDBOX_API_HOST", "nowhere.invalid"}},
       "nowhere.invalid",
       "name not resolved: nowhere.invalid"},
      {"the placeholder default",
       {{"DONIVERA_SANDBOX_API_HOST", "sandbox.api.donivera.example"}},
       "sandbox.api.donivera.example",
       "name not resolved: sandbox.api.donivera.example"},
      {"CA from elsewhere",
       {{"DONIVERA_CA_FILE", otherCa}},
       port,
       "certificate not trusted for " + port},
      {"CA file missing",
       {{"DONIVERA_CA_FILE", "/nonexistent/ca.pem"}},
       port,
       "CA file /nonexistent/ca.pem does not exist"},
  };
  for (const auto& c : cases) {
    // Adds the case's label to every failure inside the loop body, which would otherwise not tell
    // which case broke.
    SCOPED_TRACE(c.what);
    auto run = donivera({"ngos"}, c.env);
    EXPECT_EQ(run.status, 1);
    // The message names the CA file in force: the case's own if it sets one, otherwise the
    // sandbox's.
    const std::string ca =
        c.env.count("DONIVERA_CA_FILE") ? c.env.at("DONIVERA_CA_FILE") : sandbox_->caFile();
    EXPECT_EQ(run.err, "donivera: GET_NGOS failed: 408: " + c.why +
                           "\n  tried the sandbox API host " + c.host +
                           ": check DONIVERA_SANDBOX_API_HOST and DONIVERA_CA_FILE (" + ca + ")\n");
  }
  // The JSON form carries the same facts as separate members, with the host and the settings apart
  // from the message.
  auto json = donivera({"ngos", "--json"}, {{"DONIVERA_SANDBOX_API_HOST", "127.0.0.1:1"}});
  auto error = Json::parse(json.err);
  EXPECT_EQ(error["message"], "connection refused by 127.0.0.1:1");
  EXPECT_EQ(error["delivery"], "not_sent");
  EXPECT_EQ(error["host"], "127.0.0.1:1");
  EXPECT_EQ(error["settings"]["DONIVERA_SANDBOX_API_HOST"], "127.0.0.1:1");
}

// A donation that went out and got no answer may stand at the server: the run must say so
// rather than call it failed.
TEST_F(CliTest, ADonationLeftUnansweredSaysItMayHaveBeenRegistered) {
  // Planted directly in the server object, unlike the faults other tests send as JSON through
  // installFault.
  sandbox::Fault stall;
  stall.kind = sandbox::FaultKind::Stall;
  stall.path = "/v3/donations";
  stall.remaining = 1;
  // 2 s longer than the client's 5 s time-out, so the request has gone out but no answer comes
  // back in time.
  stall.ms = 7000;
  sandbox_->server().faults().add(stall);
  auto run = donivera({"donate", "--campaign", "cmp-pozos-sahel", "--amount", "100", "--order",
                       "cli-stalled", "--json"});
  EXPECT_EQ(run.status, 1);
  auto error = Json::parse(run.err);
  EXPECT_EQ(error["code"], 408);
  EXPECT_EQ(error["message"], "time-out after 5 s; the request was sent, and the server may have "
                              "carried it out");
  // Tells this case from "not_sent": only here can the donation exist at the server, so a repeat
  // could donate twice.
  EXPECT_EQ(error["delivery"], "unanswered");

  // The counterpart: with the connection refused nothing left the machine, and the text must say
  // so. A listing that fails the same way carries no such note.
  auto refused = donivera({"donate", "--campaign", "cmp-pozos-sahel", "--amount", "100"},
                          {{"DONIVERA_SANDBOX_API_HOST", "127.0.0.1:1"}});
  EXPECT_TRUE(contains(refused.err, "408: connection refused by 127.0.0.1:1; the request was not "
                                    "sent\n"))
      << refused.err;
}

TEST_F(CliTest, OnATerminalASpinnerWaitsWithTheRequestAndIsWipedBeforeTheAnswer) {
  // Holds the answer back for 400 ms to give the spinner time to draw a frame.
  auto fault = installFault(R"({"kind": "latency", "ms": 400, "count": 1, "path": "/v3/ngos"})");
  ASSERT_TRUE(fault && fault->status == 201);
  auto run = donivera_on_terminal({"ngos", "--limit", "1"});
  ASSERT_EQ(run.status, 0) << run.out;
  // The three bytes are the UTF-8 ellipsis that ends the spinner's label.
  auto frame = run.out.find("Listing NGOs\xE2\x80\xA6");
  // Carriage return plus "erase to end of line" is the wipe. The search starts at the frame, so an
  // erase before it does not count.
  auto wiped = run.out.find("\r\x1b[K", frame);
  auto table = run.out.find("ID ");
  ASSERT_NE(frame, std::string::npos) << run.out;
  ASSERT_NE(wiped, std::string::npos) << run.out;
  // With the search above this fixes the order: frame, wipe, table. A table printed first would
  // have its text mixed with the spinner's.
  EXPECT_LT(wiped, table) << run.out;
  // Cut to the terminal's 100 columns.
  EXPECT_FALSE(contains(run.out, "Agua potable y saneamiento para comunidades rurales de África "
                                 "Occidental y los Andes."))
      << run.out;
}

TEST_F(CliTest, KeysFromAFileOfAnyName) {
  TempDir keys;
  // Writes to the same path each time and truncates it, so a later call replaces the earlier key.
  auto plist = [&](const std::string& key) {
    std::ofstream(keys.file("shop-keys.plist"))
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>API_KEY</key><string>" << key << "</string>"
        << "<key>WIDGET_ID</key><string>w</string></dict></plist>\n";
  };
  plist("dnv-sandbox-key");
  // The resource folder is pointed at a place without an ApiKeys.plist, so the key can only have
  // come from --keys.
  auto good = donivera({"ngos", "--limit", "1", "--keys", keys.file("shop-keys.plist")},
                       {{"DONIVERA_RESOURCE_DIR", keys.path()}});
  EXPECT_EQ(good.status, 0) << good.err;

  plist("wrong-key");
  // Here --keys stands before the subcommand, which must work as well. The file is well formed, so
  // the key reaches the server and is refused there with a 401.
  auto wrong = donivera({"--keys", keys.file("shop-keys.plist"), "ngos"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_TRUE(contains(wrong.err, "GET_NGOS failed: 401 unauthorized")) << wrong.err;

  std::ofstream(keys.file("broken.plist")) << "not a property list";
  auto broken = donivera({"ngos", "--keys", keys.file("broken.plist")});
  // A file that exists but does not parse ends with 1, whereas a path that does not exist is a
  // usage error with 2.
  EXPECT_EQ(broken.status, 1);
  EXPECT_TRUE(contains(broken.err, keys.file("broken.plist") + " is no key file")) << broken.err;

  // Without --keys the folder is searched for ApiKeys.plist by name; the shop-keys.plist lying
  // there does not count.
  auto none = donivera({"ngos"}, {{"DONIVERA_RESOURCE_DIR", keys.path()}});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(contains(none.err, "no usable ApiKeys.plist in " + keys.path())) << none.err;
}

TEST_F(CliTest, UsageErrorsExitTwoWithAOneLineHint) {
  struct Case {
    std::vector<std::string> args;
    std::string hint;
  };
  // The hint names the subcommand once one is recognised, and the program alone when there is none
  // or it is unknown.
  for (const auto& c : std::vector<Case>{
           {{}, "(see 'donivera --help')"},
           {{"campaigns"}, "(see 'donivera campaigns --help')"},
           {{"campaign", "ngo-aguaviva"}, "(see 'donivera campaign --help')"},
           {{"ngos", "--limit", "-3"}, "(see 'donivera ngos --help')"},
           {{"ngos", "--limit", "many"}, "(see 'donivera ngos --help')"},
           {{"donate", "--campaign", "c"}, "(see 'donivera donate --help')"},
           {{"--prod", "--sandbox", "ngos"}, "--help')"},
           {{"ngos", "--keys", "/nonexistent/ApiKeys.plist"}, "--help')"},
           {{"lists"}, "(see 'donivera --help')"},
           {{"widget", "--step", "3"}, "(see 'donivera widget --help')"},
           {{"widget", "--toolkit", "motif"}, "(see 'donivera widget --help')"},
           {{"certificate", "--from", "/nonexistent/donor.json"},
            "(see 'donivera certificate --help')"},
       }) {
    std::string line;
    for (const auto& arg : c.args) {
      line += arg + " ";
    }
    auto run = donivera(c.args);
    EXPECT_EQ(run.status, 2) << line << run.err;
    EXPECT_EQ(run.out, "") << line;
    EXPECT_EQ(run.err.rfind("donivera: ", 0), 0u) << line << run.err;
    // Exactly one newline, which together with the hint checked next means the hint ends that
    // single line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << line << run.err;
    EXPECT_TRUE(contains(run.err, c.hint + "\n")) << line << run.err;
  }
}

TEST_F(CliTest, NumbersOutOfRangeOrNotNumbersAreUsageErrorsNamingTheRange) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string limits = "(0 to 9223372036854775807)";
  const std::string amounts = "(-9223372036854775808 to 9223372036854775807)";
  // 18446744073709551616 is 2^64 and would wrap to 0 in 64 bits; 9223372036854775808 is 2^63, one
  // past the largest signed value. Both must be refused rather than wrapped or clamped.
  for (const auto& c : std::vector<Case>{
           {{"ngos", "--limit", "18446744073709551616"},
            "--limit: 18446744073709551616 is out of range " + limits},
           {{"ngos", "--limit", "9223372036854775808"},
            "--limit: 9223372036854775808 is out of range " + limits},
           {{"ngos", "--offset", "-1"}, "--offset: -1 is out of range " + limits},
           {{"ngos", "--limit", "abc"}, "--limit: abc is not a whole number " + limits},
           {{"ngos", "--limit", "1.5"}, "--limit: 1.5 is not a whole number " + limits},
           {{"ngos", "--limit", ""}, "--limit:  is not a whole number " + limits},
           {{"campaigns", "ngo-aguaviva", "--limit", "1e3"}, "--limit: 1e3 is not a whole number"},
           {{"donate", "--campaign", "c", "--amount", "9223372036854775808"},
            "--amount: 9223372036854775808 is out of range " + amounts},
           {{"donate", "--campaign", "c", "--amount", "5 EUR"},
            "--amount: 5 EUR is not a whole number"},
       }) {
    auto run = donivera(c.args);
    EXPECT_EQ(run.status, 2) << c.message << run.err;
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    // Keeps the message a short line, without a help text or a dump behind it.
    EXPECT_LT(run.err.size(), 200u) << run.err;
  }
  // The edge itself is taken and sent as given; the server then judges it.
  auto most = donivera({"ngos", "--limit", "9223372036854775807", "--offset", "0", "--json"});
  // Any status but 2 will do, since only the parser's verdict is tested; whether the server
  // accepts such a limit is its own affair.
  EXPECT_NE(most.status, 2) << most.err;
  bool sent = false;
  // The journal shows what really went over the wire, so a limit silently lowered on the way would
  // be noticed.
  for (const auto& entry : sandbox_->server().journal().list(0)) {
    sent = sent || contains(entry.value("query", ""), "limit=9223372036854775807");
  }
  EXPECT_TRUE(sent);
}

TEST_F(CliTest, AnEmptyDonationIdIsRefusedBeforeAnythingIsSent) {
  auto run = donivera({"cancel", ""});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_TRUE(contains(run.err, "DONATION")) << run.err;
  // With an empty id the path would shrink to the bare collection, and a DELETE must never go
  // there.
  for (const auto& entry : sandbox_->server().journal().list(0)) {
    EXPECT_FALSE(entry["method"] == "DELETE" && entry["raw_path"] == "/v3/donations/") << entry;
  }
}

TEST_F(CliTest, DefaultOrderCodesDifferBetweenDonations) {
  // Both runs have the same arguments and no --order. They are separate processes, so a counter
  // starting afresh in each would give the same code twice.
  auto first = donivera({"donate", "--campaign", "cmp-pozos-sahel", "--amount", "5", "--json"});
  auto second = donivera({"donate", "--campaign", "cmp-pozos-sahel", "--amount", "5", "--json"});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  std::string a = first.json()["order_code"], b = second.json()["order_code"];
  EXPECT_EQ(a.rfind("donivera-cli-", 0), 0u) << a;
  EXPECT_NE(a, b);
}

// Characters a server may send that would steer the terminal: ESC and C1 sequences, DEL, a
// right-to-left override and the line separator. None of them may reach the output raw.
TEST_F(CliTest, ServerTextCannotSteerTheTerminalInAnyOutput) {
  using namespace std::string_literals;
  // The last entry is a lone 0x9B byte, the C1 control without its UTF-8 lead byte, which some
  // terminals obey as well.
  const std::vector<std::string> steering = {
      "\x1b"s, "\x7f"s, "\xc2\x9b"s, "\xc2\x85"s, "\xe2\x80\xae"s, "\xe2\x80\xa8"s, "\x9b"s};
  auto clean = [&](const std::string& where, const std::string& text) {
    for (const auto& raw : steering) {
      EXPECT_EQ(text.find(raw), std::string::npos) << where << ": " << text;
    }
  };
  // The literal is split because a hex escape swallows every hex digit after it: "\x9b31" or
  // "\x7fD" in one piece would be read as a single escape.
  const std::string name = "A\x1b[2J\x1b[HB\xc2\x9b"
                           "31mC\x7f"
                           "D\xe2\x80\xae"
                           "E\xe2\x80\xa8"
                           "F\xc2\x85";
  Json ngos = Json::array({{{"id", "ngo-x"}, {"name", name}, {"url", ""}, {"description", name}}});
  // Each answer serves one request only, so it is called again before every run. An ASSERT inside
  // a lambda leaves the lambda, not the test.
  auto answer = [&](int status, const std::string& body) {
    Json fault = {{"kind", "status"}, {"status", status},
                  {"body", body},     {"content_type", "application/json"},
                  {"count", 1},       {"path", "/v3/ngos"}};
    auto res = installFault(fault.dump());
    ASSERT_TRUE(res && res->status == 201) << (res ? res->body : "no answer");
  };

  answer(200, ngos.dump());
  auto table = donivera({"ngos"});
  ASSERT_EQ(table.status, 0) << table.err;
  // Each control character turns into one space, also those of two or three bytes: ESC "[2J"
  // becomes " [2J", and the two bytes of C1 before "31m" a single space.
  EXPECT_TRUE(contains(table.out, "A [2J [HB 31mC D E F")) << table.out;
  clean("table", table.out);

  answer(200, ngos.dump());
  auto json = donivera({"ngos", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  clean("json", json.out);
  EXPECT_EQ(json.json()[0]["name"], name) << "the escapes read back as the server's text";

  // Raw bytes in the body itself, as the library's request lines show it.
  answer(200, "[{\"id\": \"ngo-x\", \"name\": \"\x1b[2J\x1b[H\xc2\x9b"
              "2J\x7f\"}]");
  auto verbose = donivera({"ngos", "--verbose"});
  // Makes sure the library's lines were printed at all; an empty stream would pass the check below
  // without proving anything.
  EXPECT_TRUE(contains(verbose.err, "DonorAPI")) << verbose.err;
  clean("verbose", verbose.err);
  clean("verbose table", verbose.out);

  // The steering text is used as a member name as well as a value, because field names are printed
  // too.
  Json error = {
      {"message", name}, {"type", name}, {"request-id", name}, {"fields", {{name, name}}}};
  answer(400, error.dump());
  auto failed = donivera({"ngos"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(contains(failed.err, "GET_NGOS failed: 400 ")) << failed.err;
  clean("error", failed.err);
  answer(400, error.dump());
  auto failedJson = donivera({"ngos", "--json"});
  EXPECT_EQ(failedJson.status, 1);
  clean("error json", failedJson.err);
  EXPECT_EQ(Json::parse(failedJson.err)["message"], name);

  // What was typed is outside text too.
  auto typed = donivera({"ngos", "--limit", "\x1b[2J"});
  // The value is no number, so the usage error quotes it back, and the quote must be harmless to
  // the terminal.
  EXPECT_EQ(typed.status, 2);
  clean("usage", typed.err);
}

TEST_F(CliTest, HelpForEachSubcommandGoesToStandardOutput) {
  for (std::string sub :
       {"ngos", "campaigns", "campaign", "donate", "cancel", "certificate", "widget"}) {
    auto run = donivera({sub, "--help"});
    EXPECT_EQ(run.status, 0) << sub;
    EXPECT_TRUE(contains(run.out, "Usage: donivera " + sub)) << run.out;
  }
}

TEST_F(CliTest, VerboseShowsTheLibrarysLinesOnStandardErrorOnly) {
  auto run = donivera({"ngos", "--limit", "1", "--json", "--verbose"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.json().size(), 1u); // standard output is the JSON and nothing else
  EXPECT_TRUE(contains(run.err, "DonorAPI Response received. request: GET_NGOS")) << run.err;
}

TEST_F(CliTest, TablesAreCutToTheWidthAndPipedOutputHasNoSpinner) {
  auto run = donivera({"campaigns", "ngo-aguaviva"}, {{"COLUMNS", "50"}});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::size_t rows = 0;
  for (std::string line; std::getline(lines, line); ++rows) {
    std::size_t width = 0;
    for (unsigned char c : line) {
      // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so characters are
      // counted, not bytes: "ó" is C3 B3 and adds 1.
      width += (c & 0xC0) != 0x80;
    }
    EXPECT_LE(width, 50u) << line;
  }
  // Guards the loop above, which would pass on empty output.
  EXPECT_GT(rows, 2u);
  EXPECT_EQ(run.err, ""); // standard error is no terminal here: no spinner frames
}

} // namespace
} // namespace donivera::cli::testing
