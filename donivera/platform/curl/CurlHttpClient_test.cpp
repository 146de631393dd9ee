#include "donivera/platform/curl/CurlHttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/TestHttpsServer.h"

namespace donivera::platform {
namespace {

using namespace std::chrono_literals;
using testing::Reply;
using testing::TestHttpsServer;

// Collects completions and the threads they ran on.
class Completions {
public:
  HttpCompletion make() {
    return [this](HttpOutcome outcome) {
      std::lock_guard lock(mutex_);
      outcomes_.push_back(std::move(outcome));
      threads_.insert(std::this_thread::get_id());
      done_.notify_all();
    };
  }
  bool waitFor(std::size_t n, std::chrono::seconds timeout = 20s) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, timeout, [&] { return outcomes_.size() >= n; });
  }
  std::vector<HttpOutcome> outcomes() {
    std::lock_guard lock(mutex_);
    return outcomes_;
  }
  std::set<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<HttpOutcome> outcomes_;
  std::set<std::thread::id> threads_;
};

HttpRequest get(const TestHttpsServer& server, std::string_view path) {
  HttpRequest r;
  r.url = server.url(path);
  r.caFile = server.caFile();
  return r;
}

TEST(CurlHttpClient, CompletesEachRequestOnceOnItsOwnThread) {
  TestHttpsServer server;
  Completions done;
  {
    CurlHttpClient client;
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t) {
      senders.emplace_back([&] {
        for (int i = 0; i < 25; ++i) {
          client.send(get(server, "/x"), done.make());
        }
      });
    }
    for (auto& s : senders) {
      s.join();
    }
    ASSERT_TRUE(done.waitFor(200));
  }
  EXPECT_EQ(done.outcomes().size(), 200U);
  for (const auto& o : done.outcomes()) {
    ASSERT_TRUE(o.answer.has_value()) << o.failure;
    EXPECT_EQ(o.answer->status, 200);
    EXPECT_EQ(o.answer->body, "{}");
  }
  ASSERT_EQ(done.threads().size(), 1U);
  EXPECT_NE(*done.threads().begin(), std::this_thread::get_id());
}

TEST(CurlHttpClient, ShutdownEndsRequestsInFlightAndLaterOnesWithNoAnswer) {
  TestHttpsServer server;
  server.setScript([](const auto&) { return Reply::trickle(100ms); });
  Completions done;
  auto client = std::make_unique<CurlHttpClient>();
  for (int i = 0; i < 5; ++i) {
    client->send(get(server, "/slow"), done.make());
  }
  ASSERT_TRUE(server.waitForRequests(5, 20s));
  client->shutdown();
  // Every completion ran before shutdown() returned.
  EXPECT_EQ(done.outcomes().size(), 5U);
  client->send(get(server, "/late"), done.make());
  EXPECT_EQ(done.outcomes().size(), 6U);
  EXPECT_TRUE(done.threads().count(std::this_thread::get_id()) == 1);
  client.reset();
  for (const auto& o : done.outcomes()) {
    EXPECT_FALSE(o.answer.has_value());
    EXPECT_FALSE(o.failure.empty());
  }
  EXPECT_EQ(server.requestCount(), 5U);
}

TEST(CurlHttpClient, SurvivesAThrowingCompletionAndRefusesLineBreaksInHeaders) {
  TestHttpsServer server;
  CurlHttpClient client;
  Completions done;
  client.send(get(server, "/throw"), [](HttpOutcome) { throw std::runtime_error("host bug"); });

  auto injected = get(server, "/injected");
  injected.headers = {{"Authorization", "k\r\nX-Evil: 1"}};
  client.send(injected, done.make());
  client.send(get(server, "/after"), done.make());
  ASSERT_TRUE(done.waitFor(2));

  const auto outcomes = done.outcomes();
  EXPECT_FALSE(outcomes[0].answer.has_value());
  ASSERT_TRUE(outcomes[1].answer.has_value()) << outcomes[1].failure;
  EXPECT_EQ(outcomes[1].answer->status, 200);
  for (const auto& r : server.requests()) {
    EXPECT_NE(r.target, "/injected");
  }
}

} // namespace
} // namespace donivera::platform

namespace donivera::platform {
namespace {

TEST(CurlHttpClient, RequestsWaitingForAConnectionStillEndWithinTheirTimeOut) {
  TestHttpsServer server;
  server.setScript([](const auto&) { return Reply::trickle(100ms); });
  CurlHttpClient::Options one;
  one.maxHostConnections = 1;
  CurlHttpClient client(one);
  Completions done;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    auto r = get(server, "/slow");
    r.timeout = 2s;
    client.send(r, done.make());
  }
  ASSERT_TRUE(done.waitFor(3));
  // One after the other would take three time-outs.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s + 3s);
  for (const auto& o : done.outcomes()) {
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
  Completions done;
  client.send(get(server, "/long"), done.make());
  ASSERT_TRUE(done.waitFor(1));
  client.send(get(server, "/fits"), done.make());
  ASSERT_TRUE(done.waitFor(2));
  const auto outcomes = done.outcomes();
  EXPECT_FALSE(outcomes[0].answer.has_value());
  ASSERT_TRUE(outcomes[1].answer.has_value()) << outcomes[1].failure;
  EXPECT_EQ(outcomes[1].answer->body.size(), 4096U);
}

} // namespace
} // namespace donivera::platform
