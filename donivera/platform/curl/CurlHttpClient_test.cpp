// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/curl/internal/CurlHttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <malloc.h>
#include <thread>
#include <vector>

#include "tests/support/TestHttpsServer.h"

namespace donivera::platform {
namespace {

using namespace std::chrono_literals;
using testing::RecordedRequest;
using testing::Reply;
using testing::TestHttpsServer;

HttpRequest get(const TestHttpsServer& server, std::string_view path) {
  HttpRequest r;
  r.url = server.url(path);
  r.caFile = server.caFile();
  return r;
}

// Runs `call` on `threads` threads at once and collects what each returned.
std::vector<HttpOutcome> atOnce(int threads, const std::function<HttpOutcome(int)>& call) {
  std::vector<HttpOutcome> outcomes(static_cast<std::size_t>(threads));
  std::vector<std::thread> running;
  for (int i = 0; i < threads; ++i) {
    running.emplace_back([&, i] { outcomes[static_cast<std::size_t>(i)] = call(i); });
  }
  for (auto& t : running) {
    t.join();
  }
  return outcomes;
}

TEST(CurlHttpClient, ThreadsAtOnceEachGetTheirAnswerOverSharedConnections) {
  TestHttpsServer server;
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
  std::thread running(
      [&] { outcomes = atOnce(5, [&](int) { return client->perform(get(server, "/slow")); }); });
  ASSERT_TRUE(server.waitForRequests(5, 20s));
  const auto start = std::chrono::steady_clock::now();
  client->shutdown();
  running.join();
  // Well before the 5-second time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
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
  auto injected = get(server, "/injected");
  injected.headers = {{"Authorization", "k\r\nX-Evil: 1"}};
  EXPECT_FALSE(client.perform(injected).answer.has_value());
  const auto after = client.perform(get(server, "/after"));
  ASSERT_TRUE(after.answer.has_value()) << after.failure;
  EXPECT_EQ(after.answer->status, 200);
  ASSERT_EQ(server.requestCount(), 1U);
  EXPECT_EQ(server.requests()[0].target, "/after");
}

TEST(CurlHttpClient, AtMostTheSetNumberOfConnectionsPerHost) {
  TestHttpsServer server;
  server.setScript([](const auto&) {
    std::this_thread::sleep_for(50ms);
    return Reply::json(200, "{}");
  });
  CurlHttpClient::Options four;
  four.maxHostConnections = [] { return std::size_t{4}; };
  CurlHttpClient client(four);
  const auto outcomes = atOnce(12, [&](int) { return client.perform(get(server, "/x")); });
  for (const auto& o : outcomes) {
    ASSERT_TRUE(o.answer.has_value()) << o.failure;
    EXPECT_EQ(o.answer->status, 200);
  }
  EXPECT_EQ(server.connectionsAccepted(), 4U);
}

TEST(CurlHttpClient, ConnectionCapReadAtEachRequestRaisedAndLowered) {
  TestHttpsServer server;
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  server.setScript([&](const auto&) {
    const int now = ++running;
    for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(50ms);
    --running;
    return Reply::json(200, "{}");
  });
  std::atomic<std::size_t> cap{4};
  CurlHttpClient::Options options;
  options.maxHostConnections = [&] { return cap.load(); };
  CurlHttpClient client(options);
  // Lowered after the connections were made too: the extra ones must not serve again.
  for (const std::size_t c : {4, 8, 2, 1}) {
    cap = c;
    peak = 0;
    const auto outcomes = atOnce(12, [&](int) { return client.perform(get(server, "/x")); });
    for (const auto& o : outcomes) {
      ASSERT_TRUE(o.answer.has_value()) << o.failure;
    }
    EXPECT_EQ(static_cast<std::size_t>(peak.load()), c) << "cap " << c;
  }
  // Raising made new connections; lowering made none.
  EXPECT_EQ(server.connectionsAccepted(), 8U);
}

TEST(CurlHttpClient, RequestsWaitingForAConnectionStillEndWithinTheirTimeOut) {
  TestHttpsServer server;
  server.setScript([](const auto&) { return Reply::trickle(100ms); });
  CurlHttpClient::Options one;
  one.maxHostConnections = [] { return std::size_t{1}; };
  CurlHttpClient client(one);
  const auto start = std::chrono::steady_clock::now();
  const auto outcomes = atOnce(3, [&](int) {
    auto r = get(server, "/slow");
    r.timeout = 2s;
    return client.perform(r);
  });
  // One after the other would take three time-outs.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s + 3s);
  for (const auto& o : outcomes) {
    EXPECT_FALSE(o.answer.has_value());
  }
}

TEST(CurlHttpClient, AnswerLongerThanTheLimitIsNoAnswer) {
  TestHttpsServer server;
  server.setScript([](const auto& r) {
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
