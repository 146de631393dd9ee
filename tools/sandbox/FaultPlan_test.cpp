// SPDX-License-Identifier: Apache-2.0
#include "SandboxTestSupport.h"

#include <gtest/gtest.h>

namespace donivera::sandbox::testing {
namespace {

// Runs a sandbox and checks, from the client's side, what installed faults do to its answers and
// what its journal says of the requests. The fixture tests post fault forms to the admin path,
// send requests that meet them, and read the fault list or the journal back over HTTP. googletest
// builds a new fixture for each test, so faults and entries from one test do not reach the next.
// The tests without the fixture give faults to a server through its options, or call the journal,
// Fault and FaultPlan directly. Order matters within a test, since matching requests use up a
// fault that has a count.
class FaultTest : public ::testing::Test {
protected:
  TestSandbox sb;

  // A failed assertion in here ends install() itself, not the test that called it, so the test
  // runs on and is marked as failed.
  void install(const std::string& form) {
    auto cli = sb.client();
    auto res = cli->Post("/_sandbox/faults", form, "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 201) << form << " -> " << res->body;
  }
  Json requests() { return parse(sb.client()->Get("/_sandbox/requests"))["requests"]; }
};

TEST_F(FaultTest, StatusFaultsCountDownAndKeepToTheirPath) {
  install(R"({"kind": "status", "status": 503, "count": 2, "path": "/v3/ngos"})");
  // Goes first, while the fault still has both its uses: a path that merely begins with the
  // fault's path must neither get the 503 nor use up the count.
  auto other = sb.get("/v3/ngos/ngo-aguaviva/campaigns");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200) << "another path is untouched";
  // Count 2 covers exactly these two requests. The third one below gets 200, and the used-up fault
  // is gone from the list as well.
  for (int i = 0; i < 2; ++i) {
    auto res = sb.get("/v3/ngos");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    Json e = parse(res);
    EXPECT_EQ(e["type"], "injected");
    // An injected error still carries the request's own id, the same in the document as in the
    // header.
    EXPECT_EQ(e["request-id"], res->get_header_value("X-Request-Id"));
  }
  EXPECT_EQ(sb.get("/v3/ngos")->status, 200);
  EXPECT_TRUE(parse(sb.client()->Get("/_sandbox/faults"))["faults"].empty());

  // A given body and type go out as they are; a prefix path and a method narrow the fault.
  install(R"({"kind": "status", "status": 500, "body": "oops", "content_type": "text/plain",
              "path": "/v3/donations*", "method": "DELETE"})");
  // The path fits the prefix but the method is POST, so the fault leaves this request alone and
  // there is a donation to delete.
  auto post = sb.post("/v3/donations", donationBody("cmp-pozos-sahel", "EUR", "o", 5));
  ASSERT_EQ(post->status, 201);
  // The form gave no count, so the fault does not wear out: three requests in a row get it, and it
  // takes the DELETE of the fault list to end it.
  for (int i = 0; i < 3; ++i) {
    auto res = sb.del("/v3/donations/" + parse(post)["id"].get<std::string>());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(res->body, "oops");
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain");
  }
  ASSERT_EQ(sb.client()->Delete("/_sandbox/faults")->status, 200);
  EXPECT_EQ(sb.del("/v3/donations/" + parse(post)["id"].get<std::string>())->status, 200);
}

TEST_F(FaultTest, BodyFaultsChangeWhatArrives) {
  // Fetched before any fault is installed, as the reference for the trickled answer and for the
  // last check.
  const std::string normal = sb.get("/v3/ngos?limit=2")->body;

  // The body leaves in pieces of 97 bytes with 1 ms between them; the client must end up with the
  // same bytes as without the fault.
  install(R"({"kind": "trickle", "bytes": 97, "ms": 1, "count": 1})");
  auto res = sb.get("/v3/ngos?limit=2");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, normal) << "a trickled answer is whole in the end";

  install(R"({"kind": "non_json", "count": 1})");
  res = sb.get("/v3/ngos?limit=2");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The false turns parse exceptions off, so bad JSON comes back as a discarded value that can be
  // tested for.
  EXPECT_TRUE(Json::parse(res->body, nullptr, false).is_discarded());

  install(R"({"kind": "non_utf8", "count": 1})");
  res = sb.get("/v3/ngos?limit=2");
  ASSERT_TRUE(res);
  // The byte 0xFF cannot occur anywhere in valid UTF-8, so finding it proves the text is broken.
  EXPECT_NE(res->body.find('\xff'), std::string::npos);
  EXPECT_TRUE(Json::parse(res->body, nullptr, false).is_discarded()) << "no longer UTF-8";

  install(R"({"kind": "huge", "count": 1})");
  res = sb.get("/v3/ngos?limit=2");
  ASSERT_TRUE(res);
  // With no size in the form the answer is 50 MiB, 52,428,800 bytes, and that counts the JSON
  // around the padding too. The next two checks look at both ends only: rfind with position 0
  // tests for a prefix without searching the whole body.
  EXPECT_EQ(res->body.size(), 50u * 1024 * 1024);
  EXPECT_EQ(res->body.rfind("{\"items\":[],\"total\":0,\"padding\":\"xxx", 0), 0u);
  EXPECT_EQ(res->body.substr(res->body.size() - 4), "xx\"}");

  EXPECT_EQ(sb.get("/v3/ngos?limit=2")->body, normal) << "all used up";
}

TEST_F(FaultTest, ResetCutsTheAnswerWithATcpResetAndTheNextRequestIsServed) {
  install(R"({"kind": "reset", "bytes": 10, "count": 1})");
  auto cli = sb.client();
  httplib::Headers key{{"Authorization", Options::kDefaultApiKey}};
  auto res = cli->Get("/v3/ngos", key);
  EXPECT_FALSE(res) << "the client must see a broken answer";
  // The same client must recover by itself: the count of 1 went on the broken answer, so this
  // request is served normally.
  res = cli->Get("/v3/ngos", key);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  // On the wire it is a TCP reset, not an orderly end of the stream.
  install(R"({"kind": "reset", "bytes": 10, "count": 1})");
  // An early but orderly close would also have failed the client above, so the raw exchange
  // reports the end of the connection and the reset separately.
  bool closed = false;
  bool reset = false;
  std::string raw = rawExchange(sb.port(),
                                "GET /v3/ngos HTTP/1.1\r\nHost: localhost\r\nAuthorization: " +
                                    std::string(Options::kDefaultApiKey) + "\r\n\r\n",
                                3, closed, &reset);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(reset) << raw.substr(0, 200);
}

TEST_F(FaultTest, CloseEndsTheKeptAliveConnection) {
  auto cli = sb.client();
  httplib::Headers key{{"Authorization", Options::kDefaultApiKey}};
  // Two plain requests come first to show that this client reuses its connection; without that, a
  // new connection after the fault would prove nothing. The peers are compared at the end.
  ASSERT_TRUE(cli->Get("/v3/ngos", key));
  ASSERT_TRUE(cli->Get("/v3/ngos", key));
  install(R"({"kind": "close", "count": 1})");
  auto closing = cli->Get("/v3/ngos", key);
  ASSERT_TRUE(closing);
  EXPECT_EQ(closing->status, 200);
  EXPECT_EQ(closing->get_header_value("Connection"), "close");
  EXPECT_TRUE(parse(closing).is_array()) << "the answer itself is whole";
  ASSERT_TRUE(cli->Get("/v3/ngos", key));

  // The server itself hangs up, whatever the client makes of the header.
  install(R"({"kind": "close", "count": 1})");
  bool closed = false;
  std::string raw =
      rawExchange(sb.port(),
                  "GET /v3/ngos HTTP/1.1\r\nHost: localhost\r\nAuthorization: " +
                      std::string(Options::kDefaultApiKey) + "\r\n\r\n",
                  3, closed); // under the 5 s idle limit, after which any connection ends
  EXPECT_TRUE(closed);
  EXPECT_EQ(raw.rfind("HTTP/1.1 200", 0), 0u) << raw.substr(0, 200);
  bool kept = false;
  // No key is sent here, as only the fate of the connection counts. One second of waiting stays
  // well below the idle limit, so a close seen in that time would not come from idling.
  rawExchange(sb.port(), "GET /v3/ngos HTTP/1.1\r\nHost: localhost\r\n\r\n", 1, kept);
  EXPECT_FALSE(kept) << "without the fault the connection stays open";

  Json seen = requests();
  // Four requests came from the client and two from the raw exchanges; the calls that installed
  // the faults are admin calls and are not listed. Entries 0 to 2 share a connection, and entry 3
  // follows the close. A peer includes the port, which is how a new connection shows.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0]["peer"], seen[1]["peer"]) << "kept alive before the fault";
  EXPECT_EQ(seen[1]["peer"], seen[2]["peer"]);
  EXPECT_NE(seen[2]["peer"], seen[3]["peer"]) << "a new connection after it";
}

TEST_F(FaultTest, StallOutlastsTheClientAndLatencyStillAnswers) {
  install(R"({"kind": "stall", "ms": 60000, "count": 1, "path": "/v3/ngos"})");
  auto impatient = sb.client();
  // One second against a stall of 60: the client gives up long before the stall is over, which
  // leaves it still running when the test ends.
  impatient->set_read_timeout(1);
  EXPECT_FALSE(impatient->Get("/v3/ngos", {{"Authorization", Options::kDefaultApiKey}}));

  // The stall was used up by the request that timed out, so the same path now meets the latency
  // fault, which delays the answer but keeps it whole.
  install(R"({"kind": "latency", "ms": 20, "count": 1})");
  auto res = sb.get("/v3/ngos");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(parse(res).is_array());
  // Stopping must not wait out the stalled worker; the test's time limit would catch a hang.
}

TEST_F(FaultTest, BadFaultsAreRefusedAndNothingIsInstalled) {
  auto cli = sb.client();
  // The last form has a good fault ahead of a bad one. Its 400, with the empty list checked after
  // the loop, shows that an array is installed whole or not at all.
  for (const std::string form :
       {"", "nope", "[]x", R"({"kind": "explode"})", R"({"count": 2})", R"({"kind": 5})",
        R"({"kind": "status", "status": 99})", R"({"kind": "status", "count": 0})",
        R"({"kind": "latency", "ms": -1})", R"({"kind": "trickle", "bytes": 0})",
        R"({"kind": "status", "path": 3})", R"([{"kind": "close"}, {"kind": "bad"}])"}) {
    auto res = cli->Post("/_sandbox/faults", form, "application/json");
    ASSERT_TRUE(res) << form;
    EXPECT_EQ(res->status, 400) << form;
  }
  EXPECT_TRUE(parse(cli->Get("/_sandbox/faults"))["faults"].empty());
  EXPECT_EQ(cli->Put("/_sandbox/faults", "{}", "application/json")->status, 405);
}

TEST(FaultFlags, FaultsGivenAtStartApply) {
  Options opts;
  // Each text may hold a single fault or an array of them. The first has no path but one use, so
  // the first request takes it whatever it asks for; the second has no count and keeps answering
  // on its path.
  opts.faults = {R"({"kind": "status", "status": 429, "count": 1})",
                 R"([{"kind": "status", "status": 502, "path": "/v3/certificates"}])"};
  TestSandbox sb(opts);
  EXPECT_EQ(sb.get("/v3/ngos")->status, 429);
  EXPECT_EQ(sb.get("/v3/ngos")->status, 200);
  EXPECT_EQ(sb.post("/v3/certificates", "{}")->status, 502);
  EXPECT_EQ(sb.post("/v3/certificates", "{}")->status, 502);

  opts.faults = {R"({"kind": "teleport"})"};
  // A bad fault given at start makes the constructor throw, so no server runs without a fault it
  // was asked for.
  EXPECT_THROW(SandboxServer{opts}, std::runtime_error);
}

// What one request may make the journal hold is bounded, whatever the request carries.
TEST_F(FaultTest, TheJournalKeepsABoundedPartOfEachRequest) {
  httplib::Headers big{{"Authorization", Options::kDefaultApiKey}};
  // Thirty headers of about 1,007 bytes, name included, make some 30,000 bytes, well over the
  // 16,384 that one entry may keep.
  for (int i = 0; i < 30; ++i) {
    big.emplace("X-Big-" + std::to_string(i), std::string(1000, 'b'));
  }
  // The name of 3,000 letters takes the path over the 2,048 limit. It needs no escaping, so the
  // decoded and the raw path are both cut to exactly that length.
  auto res = sb.client()->Get("/v3/ngos/" + std::string(3000, 'n') + "/campaigns", big);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  Json entry = requests().back();
  std::size_t kept = 0;
  for (const auto& [name, value] : entry["headers"].items()) {
    kept += name.size() + value.get<std::string>().size();
  }
  EXPECT_LE(kept, RequestJournal::kMaxHeaderBytes);
  EXPECT_TRUE(entry["headers_truncated"]);
  EXPECT_EQ(entry["path"].get<std::string>().size(), RequestJournal::kMaxText);
  EXPECT_EQ(entry["raw_path"].get<std::string>().size(), RequestJournal::kMaxText);
}

TEST_F(FaultTest, TheJournalListsRequestsWithoutTheKey) {
  auto cli = sb.client();
  cli->Get("/v3/ngos?offset=1&limit=2",
           {{"Authorization", Options::kDefaultApiKey}, {"X-Trace", "t-1"}});
  cli->Post("/v3/donations", {{"Authorization", "secret-wrong-key"}}, "{\"amount\": 1}",
            "application/json; charset=UTF-8");
  cli->Get("/widget/sdk/initial.html?wid=x&lang=ENG");
  auto res = cli->Get("/_sandbox/requests");
  ASSERT_TRUE(res);
  // Searches the whole text and not one field, so a key would be found wherever it had slipped in,
  // be it the accepted one or the wrong one.
  EXPECT_EQ(res->body.find(Options::kDefaultApiKey), std::string::npos);
  EXPECT_EQ(res->body.find("secret-wrong-key"), std::string::npos);
  Json seen = parse(res)["requests"];
  ASSERT_EQ(seen.size(), 3u) << "admin calls are not listed";

  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_EQ(seen[0]["path"], "/v3/ngos");
  EXPECT_NE(seen[0]["query"].get<std::string>().find("limit=2"), std::string::npos);
  EXPECT_EQ(seen[0]["headers"]["X-Trace"], "t-1");
  EXPECT_FALSE(seen[0]["headers"].contains("Authorization"));
  EXPECT_TRUE(seen[0]["authorization_sent"]);
  EXPECT_TRUE(seen[0]["key_matched"]);
  EXPECT_EQ(seen[0]["status"], 200);

  EXPECT_EQ(seen[1]["method"], "POST");
  EXPECT_EQ(seen[1]["body"], "{\"amount\": 1}");
  EXPECT_EQ(seen[1]["headers"]["Content-Type"], "application/json; charset=UTF-8");
  EXPECT_TRUE(seen[1]["authorization_sent"]);
  EXPECT_FALSE(seen[1]["key_matched"]);
  EXPECT_EQ(seen[1]["status"], 401);

  EXPECT_FALSE(seen[2]["authorization_sent"]);

  // The number given is exclusive: asking since the second entry returns the third alone.
  Json later = parse(cli->Get("/_sandbox/requests?since=" + seen[1]["seq"].dump()))["requests"];
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0]["seq"], seen[2]["seq"]);
  ASSERT_EQ(cli->Delete("/_sandbox/requests")->status, 200);
  EXPECT_TRUE(requests().empty());
}

// A small journal, so that what was forgotten shows: a read from any point gives every entry kept
// after it, in order, also once the oldest have gone and after a clear.
TEST(RequestJournalSize, KeepsTheNewestItWasToldAndReadsOnFromAnyPoint) {
  RequestJournal journal(3);
  const auto seqs = [&](std::uint64_t since) {
    std::vector<std::uint64_t> out;
    for (const auto& e : journal.list(since)) {
      out.push_back(e["seq"].get<std::uint64_t>());
    }
    return out;
  };
  // The entries get numbers 1 to 5, and with room for three, 1 and 2 are dropped.
  for (int i = 0; i < 5; ++i) {
    journal.record(RequestJournal::Entry{});
  }
  using Seqs = std::vector<std::uint64_t>;
  EXPECT_EQ(seqs(0), (Seqs{3, 4, 5}));
  EXPECT_EQ(seqs(2), (Seqs{3, 4, 5}));
  EXPECT_EQ(seqs(3), (Seqs{4, 5}));
  EXPECT_EQ(seqs(5), Seqs{});
  // A number beyond the newest must give an empty list, not a step past the end.
  EXPECT_EQ(seqs(99), Seqs{});
  journal.setStatus(4, 201);
  journal.setStatus(1, 500); // forgotten: nothing to mark
  EXPECT_EQ(journal.list(3)[0]["status"], 201);
  journal.clear();
  journal.record(RequestJournal::Entry{});
  // Clearing does not restart the numbers: the next entry is 6. Were it 1, a reader asking since 4
  // would miss it.
  EXPECT_EQ(seqs(4), (Seqs{6}));
}

TEST(FaultMatching, PathMethodAndCount) {
  Fault f;
  f.path = "/v3/ngos";
  EXPECT_TRUE(f.matches("GET", "/v3/ngos"));
  EXPECT_FALSE(f.matches("GET", "/v3/ngos/x/campaigns"));
  f.path = "/v3/ngos*";
  EXPECT_TRUE(f.matches("GET", "/v3/ngos/x/campaigns"));
  EXPECT_FALSE(f.matches("GET", "/v3/donations"));
  f.method = "POST";
  EXPECT_FALSE(f.matches("GET", "/v3/ngos"));
  EXPECT_TRUE(f.matches("POST", "/v3/ngos"));
  f.path.clear();
  EXPECT_TRUE(f.matches("POST", "/anything"));
  // Zero left means used up, which is different from -1, the value that does not count down.
  f.remaining = 0;
  EXPECT_FALSE(f.matches("POST", "/anything"));

  FaultPlan plan;
  std::string why;
  plan.add(*FaultPlan::parse(Json{{"kind", "status"}, {"count", 1}, {"path", "/a"}}, why));
  plan.add(*FaultPlan::parse(Json{{"kind", "close"}, {"count", 2}}, why));
  // The fault for /a is passed over, so the close fault goes from 2 uses to 1. The first request
  // for /a then takes the status fault, the second falls through to the last use of close, and the
  // third finds nothing.
  EXPECT_EQ(plan.take("GET", "/b")->kind, FaultKind::Close) << "first match in order";
  EXPECT_EQ(plan.take("GET", "/a")->kind, FaultKind::Status);
  EXPECT_EQ(plan.take("GET", "/a")->kind, FaultKind::Close);
  EXPECT_FALSE(plan.take("GET", "/a"));
}

} // namespace
} // namespace donivera::sandbox::testing
