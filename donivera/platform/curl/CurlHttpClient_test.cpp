// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/curl/internal/CurlHttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RequestGathering.h"
#include "tests/support/TestHttpsServer.h"

namespace donivera::platform {
namespace {

using namespace std::chrono_literals;
using testing::RecordedRequest;
using testing::Reply;
using testing::RequestGathering;
using testing::TestHttpsServer;

// Everything but the address and the CA file keeps the defaults of HttpRequest. The CA file lets
// verification accept the test server, and since it is the same for all requests to one server, a
// handle is reconfigured for it only on its first exchange.
HttpRequest get(const TestHttpsServer& server, std::string_view path) {
  HttpRequest r;
  r.url = server.url(path);
  r.caFile = server.caFile();
  return r;
}

// Room for the server to hold a request until its peers arrive, on a slow (sanitizer) build too.
HttpRequest patient(HttpRequest r) {
  r.timeout = 30s;
  return r;
}

// Runs `call` on `threads` threads at once and collects what each returned.
std::vector<HttpOutcome> atOnce(int threads, const std::function<HttpOutcome(int)>& call) {
  // Sized before any thread starts, so each thread writes only its own element and no lock is
  // needed; growing the vector meanwhile could move elements under a writer.
  std::vector<HttpOutcome> outcomes(static_cast<std::size_t>(threads));
  std::vector<std::thread> running;
  for (int i = 0; i < threads; ++i) {
    // The index is captured by value because the loop goes on changing it. The references stay
    // valid because every thread is joined before the function returns.
    running.emplace_back([&, i] { outcomes[static_cast<std::size_t>(i)] = call(i); });
  }
  for (auto& t : running) {
    t.join();
  }
  return outcomes;
}

TEST(CurlHttpClient, ThreadsAtOnceEachGetTheirAnswerOverSharedConnections) {
  TestHttpsServer server;
  // The answer repeats the request's target, so an answer delivered to the wrong thread shows up
  // as a wrong body.
  server.setScript([](const auto& r) { return Reply::json(200, R"({"at":")" + r.target + "\"}"); });
  CurlHttpClient client;
  std::atomic<int> wrong{0};
  atOnce(8, [&](int t) {
    for (int i = 0; i < 25; ++i) {
      const auto path = "/" + std::to_string(t) + "/" + std::to_string(i);
      const auto o = client.perform(get(server, path));
      if (!o.answer || o.answer->status != 200 || o.answer->body != R"({"at":")" + path + "\"}") {
        ++wrong;
      }
    }
    return HttpOutcome{};
  });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(server.requestCount(), 200U);
  // One connection per thread at most, kept across its requests.
  EXPECT_LE(server.connectionsAccepted(), 8U);
  EXPECT_EQ(client.connectionsOpened(), server.connectionsAccepted());
}

TEST(CurlHttpClient, ShutdownEndsExchangesInFlightAndLaterOnesWithNoAnswer) {
  TestHttpsServer server;
  server.setScript([](const auto&) { return Reply::trickle(100ms); });
  auto client = std::make_unique<CurlHttpClient>();
  std::vector<HttpOutcome> outcomes;
  // A time-out far beyond anything a slow build takes to cut five exchanges: ending before half of
  // it means shutdown cut them rather than waited them out.
  std::thread running([&] {
    outcomes = atOnce(5, [&](int) {
      auto r = get(server, "/slow");
      r.timeout = 60s;
      return client->perform(r);
    });
  });
  ASSERT_TRUE(server.waitForRequests(5, 20s));
  const auto start = std::chrono::steady_clock::now();
  client->shutdown();
  running.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  outcomes.push_back(client->perform(get(server, "/late")));
  client.reset();
  for (const auto& o : outcomes) {
    EXPECT_FALSE(o.answer.has_value());
    EXPECT_FALSE(o.failure.empty());
  }
  EXPECT_EQ(server.requestCount(), 5U);
}

TEST(CurlHttpClient, RefusesLineBreaksInHeaders) {
  TestHttpsServer server;
  CurlHttpClient client;
  // The header check comes before a handle is borrowed, so this request opens no connection and
  // the server sees only the one after it.
  auto injected = get(server, "/injected");
  injected.headers = {{"Authorization", "k\r\nX-Evil: 1"}};
  EXPECT_FALSE(client.perform(injected).answer.has_value());
  const auto after = client.perform(get(server, "/after"));
  ASSERT_TRUE(after.answer.has_value()) << after.failure;
  EXPECT_EQ(after.answer->status, 200);
  ASSERT_EQ(server.requestCount(), 1U);
  EXPECT_EQ(server.requests()[0].target, "/after");
}

TEST(CurlHttpClient, EachRequestOnAConnectionSendsItsOwnHeaders) {
  TestHttpsServer server;
  CurlHttpClient::Options one;
  one.maxHostConnections = [] { return std::size_t{1}; };
  CurlHttpClient client(one);
  const std::vector<std::vector<std::pair<std::string, std::string>>> sent = {
      {{"X-Order", "a"}},
      {{"X-Order", "a"}},
      {{"X-Order", "b"}, {"X-Extra", "c"}},
      {},
      {{"X-Order", "a"}, {"Accept", "text/plain"}},
      {{"X-Order", "a"}},
  };
  for (const auto& headers : sent) {
    auto r = get(server, "/h");
    r.headers = headers;
    ASSERT_TRUE(client.perform(r).answer.has_value());
  }
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].connection, 1U);
    for (const char* name : {"X-Order", "X-Extra"}) {
      std::string want;
      for (const auto& [n, v] : sent[i]) {
        want = n == name ? v : want;
      }
      EXPECT_EQ(seen[i].header(name), want) << name;
      EXPECT_EQ(seen[i].headerCount(name), want.empty() ? 0U : 1U) << name;
    }
    // Only a caller's Accept goes out, never curl's own.
    EXPECT_EQ(seen[i].header("Accept"), i == 4 ? "text/plain" : "");
  }
}

TEST(CurlHttpClient, AtMostTheSetNumberOfConnectionsPerHost) {
  TestHttpsServer server;
  RequestGathering gathering([] { return std::size_t{4}; });
  server.setScript([&](const auto&) { return gathering.hold(); });
  CurlHttpClient::Options four;
  four.maxHostConnections = [] { return std::size_t{4}; };
  CurlHttpClient client(four);
  const auto outcomes = atOnce(12, [&](int) { return client.perform(patient(get(server, "/x"))); });
  for (const auto& o : outcomes) {
    ASSERT_TRUE(o.answer.has_value()) << o.failure;
    EXPECT_EQ(o.answer->status, 200);
  }
  EXPECT_EQ(gathering.peak(), 4U);
  EXPECT_EQ(server.connectionsAccepted(), 4U);
}

TEST(CurlHttpClient, ConnectionCapReadAtEachRequestRaisedAndLowered) {
  TestHttpsServer server;
  std::atomic<std::size_t> cap{4};
  RequestGathering gathering([&] { return cap.load(); });
  server.setScript([&](const auto&) { return gathering.hold(); });
  CurlHttpClient::Options options;
  options.maxHostConnections = [&] { return cap.load(); };
  CurlHttpClient client(options);
  // Lowered after the connections were made too: the extra ones must not serve again.
  for (const std::size_t c : {4, 8, 2, 1}) {
    cap = c;
    gathering.resetPeak();
    const auto outcomes =
        atOnce(12, [&](int) { return client.perform(patient(get(server, "/x"))); });
    for (const auto& o : outcomes) {
      ASSERT_TRUE(o.answer.has_value()) << o.failure;
    }
    EXPECT_EQ(gathering.peak(), c) << "cap " << c;
  }
  // Raising made new connections; lowering made none.
  EXPECT_EQ(server.connectionsAccepted(), 8U);
}

// A POST never reuses a connection, but its new one must not stand beside the idle one it
// replaces: a server with a thread per connection, and as many threads as the cap, would have
// every thread held by an idle connection and none for the POSTs.
TEST(CurlHttpClient, ANewConnectionForAPostStaysWithinTheCap) {
  TestHttpsServer::Options fourThreads;
  fourThreads.threads = 4;
  fourThreads.keepAliveTimeout = 60s;
  TestHttpsServer server(fourThreads);
  RequestGathering gathering([] { return std::size_t{4}; });
  server.setScript([&](const RecordedRequest& r) {
    return r.method == "GET" ? gathering.hold() : Reply::json(200, "{}");
  });
  CurlHttpClient::Options four;
  four.maxHostConnections = [] { return std::size_t{4}; };
  CurlHttpClient client(four);
  for (const auto& o : atOnce(4, [&](int) { return client.perform(patient(get(server, "/x"))); })) {
    ASSERT_TRUE(o.answer.has_value()) << o.failure;
  }
  const auto posts = atOnce(4, [&](int) {
    auto r = get(server, "/donations");
    r.method = "POST";
    r.body = "{}";
    r.timeout = 15s;
    return client.perform(r);
  });
  for (const auto& o : posts) {
    ASSERT_TRUE(o.answer.has_value()) << o.failure;
    EXPECT_EQ(o.answer->status, 200);
  }
  EXPECT_EQ(server.connectionsAccepted(), 8U) << "each POST on a connection of its own";
  // And a GET after them reuses what the POSTs left.
  ASSERT_TRUE(client.perform(get(server, "/after")).answer.has_value());
  EXPECT_EQ(server.connectionsAccepted(), 8U);
}

TEST(CurlHttpClient, RequestsWaitingForAConnectionStillEndWithinTheirTimeOut) {
  TestHttpsServer server;
  server.setScript([](const auto&) { return Reply::trickle(100ms); });
  CurlHttpClient::Options one;
  one.maxHostConnections = [] { return std::size_t{1}; };
  CurlHttpClient client(one);
  std::vector<std::chrono::steady_clock::duration> took(3);
  const auto outcomes = atOnce(3, [&](int t) {
    auto r = get(server, "/slow");
    r.timeout = 3s;
    const auto start = std::chrono::steady_clock::now();
    auto o = client.perform(r);
    took[static_cast<std::size_t>(t)] = std::chrono::steady_clock::now() - start;
    return o;
  });
  // Timed per call, so that a late-starting thread does not count. Waiting outside the time-out
  // would take the last one in line three time-outs.
  for (std::size_t t = 0; t < outcomes.size(); ++t) {
    EXPECT_FALSE(outcomes[t].answer.has_value());
    EXPECT_LT(took[t], 3s + 3s) << "call " << t;
  }
}

TEST(CurlHttpClient, AnswerLongerThanTheLimitIsNoAnswer) {
  TestHttpsServer server;
  server.setScript([](const auto& r) {
    // One byte over the limit and exactly at it: 4097 is refused, 4096 still passes.
    return Reply::json(200, std::string(r.target == "/long" ? 4097 : 4096, 'x'));
  });
  CurlHttpClient::Options small;
  small.maxAnswerBytes = 4096;
  CurlHttpClient client(small);
  EXPECT_FALSE(client.perform(get(server, "/long")).answer.has_value());
  const auto fits = client.perform(get(server, "/fits"));
  ASSERT_TRUE(fits.answer.has_value()) << fits.failure;
  EXPECT_EQ(fits.answer->body.size(), 4096U);
}

// Each way of getting no answer names its reason, and says whether the request went out: a
// request that failed before its first byte cannot have been carried out by the server.
TEST(CurlHttpClient, NoAnswerSaysWhyAndWhetherTheRequestWentOut) {
  TestHttpsServer server;
  server.setScript([](const RecordedRequest& r) {
    if (r.target == "/silent") {
      return Reply::silence();
    }
    return r.target == "/closed" ? Reply::closeWithoutAnswer() : Reply::json(200, "{}");
  });
  TestHttpsServer closed;
  const std::string closedPort = closed.url("/x");
  closed.stop();
  const std::string emptyCa = ::testing::TempDir() + "/no-certificate.pem";
  std::fclose(std::fopen(emptyCa.c_str(), "w"));

  const struct Case {
    const char* what;
    std::string method;
    std::string url;
    std::string caFile;
    HttpFailure reason;
    bool sent;
  } cases[] = {
      {"closed port", "POST", closedPort, server.caFile(), HttpFailure::refused, false},
      {"unknown name", "POST", "https://nowhere.invalid/x", "", HttpFailure::nameNotResolved,
       false},
      {"CA from elsewhere", "POST", server.url("/x"), "", HttpFailure::untrustedCertificate, false},
      {"CA file missing", "DELETE", server.url("/x"), "/nonexistent/ca.pem",
       HttpFailure::caFileUnusable, false},
      {"CA file without a certificate", "GET", server.url("/x"), emptyCa,
       HttpFailure::caFileUnusable, false},
      {"silent server", "POST", server.url("/silent"), server.caFile(), HttpFailure::timedOut,
       true},
      {"silent server, GET", "GET", server.url("/silent"), server.caFile(), HttpFailure::timedOut,
       true},
      {"closed without an answer", "DELETE", server.url("/closed"), server.caFile(),
       HttpFailure::connectionLost, true},
  };
  CurlHttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpRequest r;
    r.method = c.method;
    r.url = c.url;
    r.caFile = c.caFile;
    r.body = c.method == "POST" ? "{}" : "";
    r.timeout = 1500ms;
    const auto o = client.perform(r);
    ASSERT_FALSE(o.answer.has_value());
    EXPECT_EQ(o.reason, c.reason) << o.failure;
    EXPECT_EQ(o.requestSent, c.sent) << o.failure;
    EXPECT_FALSE(o.failure.empty());
  }
  EXPECT_EQ(server.requestCount(), 3U) << "only the silent and closed cases reach the server";

  const auto answered = client.perform(get(server, "/x"));
  ASSERT_TRUE(answered.answer.has_value()) << answered.failure;
  EXPECT_EQ(answered.reason, HttpFailure::none);
  EXPECT_TRUE(answered.failure.empty());

  auto injected = get(server, "/x");
  injected.method = "POST";
  injected.headers = {{"X-Order", "a\nb"}};
  const auto refused = client.perform(injected);
  EXPECT_EQ(refused.reason, HttpFailure::unusableRequest);
  EXPECT_FALSE(refused.requestSent);
}

TEST(CurlHttpClient, WaitingForABusyConnectionAndShuttingDownAreNeverSent) {
  TestHttpsServer server;
  server.setScript([](const auto&) { return Reply::silence(); });
  CurlHttpClient::Options one;
  one.maxHostConnections = [] { return std::size_t{1}; };
  auto client = std::make_unique<CurlHttpClient>(one);
  HttpOutcome holding;
  std::thread first([&] {
    auto r = get(server, "/first");
    r.method = "POST";
    r.timeout = 20s;
    holding = client->perform(r);
  });
  ASSERT_TRUE(server.waitForRequests(1, 20s));
  auto second = get(server, "/second");
  second.method = "POST";
  second.timeout = 300ms;
  const auto waited = client->perform(second);
  EXPECT_EQ(waited.reason, HttpFailure::noConnectionFree) << waited.failure;
  EXPECT_FALSE(waited.requestSent);

  client->shutdown();
  first.join();
  EXPECT_EQ(holding.reason, HttpFailure::shutDown) << holding.failure;
  EXPECT_TRUE(holding.requestSent);
  const auto late = client->perform(get(server, "/late"));
  EXPECT_EQ(late.reason, HttpFailure::shutDown);
  EXPECT_FALSE(late.requestSent);
  EXPECT_EQ(server.requestCount(), 1U);
}

std::size_t allocatedBytes() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// A connection is kept for reuse after an answer that failed part way (past the limit here, or
// reset, or out of time): what it had received must go with the failure, or every connection of
// a host could hold an answer's worth for the life of the process.
TEST(CurlHttpClient, AnAnswerThatFailsPartWayLeavesNothingBehind) {
  TestHttpsServer server;
  server.setScript([](const RecordedRequest& r) {
    return r.target == "/flood" ? Reply::flood(std::size_t{32} << 20) : Reply::json(200, "{}");
  });
  CurlHttpClient::Options small;
  small.maxAnswerBytes = std::size_t{16} << 20;
  small.maxHostConnections = [] { return std::size_t{1}; };
  CurlHttpClient client(small);
  ASSERT_TRUE(client.perform(get(server, "/warm")).answer.has_value());
  const std::size_t before = allocatedBytes();
  EXPECT_FALSE(client.perform(get(server, "/flood")).answer.has_value());
  const std::size_t after = allocatedBytes();
  EXPECT_LT(after, before + (std::size_t{4} << 20)) << (after - before) / 1024 << " KiB more";
}

} // namespace
} // namespace donivera::platform
