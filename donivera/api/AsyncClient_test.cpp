// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/AsyncClient.h"
#include "donivera/core/Settings.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TestHttpsServer.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace donivera {
namespace {

using namespace std::chrono_literals;
using testing::RecordedRequest;
using testing::Reply;
using testing::TestHttpsServer;

// Checks AsyncClient against a local HTTPS server, with a delegate that records each answer
// together with its type and the thread it came on. Requests go out from the test thread, answers
// arrive on a background thread, and the test blocks in waitFor until enough have been recorded.
// Where timing matters, a latch inside the server's script holds the reply back until the test has
// done its part.
struct Received {
  std::shared_ptr<JsonResponse> response;
  RequestType type;
  std::thread::id thread;
};

class RecordingDelegate : public AsyncResponseProtocol {
public:
  void sendResponse(std::shared_ptr<JsonResponse> response, RequestType requestType) override {
    std::lock_guard lock(mutex_);
    received_.push_back({std::move(response), requestType, std::this_thread::get_id()});
    arrived_.notify_all();
  }
  // The predicate counts answers already recorded, so one that arrives before this call is not
  // missed. Returns false if fewer than count have come within 20 seconds.
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, 20s, [&] { return received_.size() >= count; });
  }
  // Returns a copy made under the lock, so a test can inspect it while a worker may still be
  // appending.
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Received> received_;
};

class AsyncClientTest : public ::testing::Test {
protected:
  // The CA file is a process-wide setting: it lets the exchanges accept the test server's
  // certificate, and the reset in TearDown keeps it from leaking into the next test.
  void SetUp() override { Settings::setCaFile(server_.caFile()); }
  void TearDown() override { Settings::reset(); }

  testing::ConsoleCapture console_; // keeps the request banners out of the test output
  TestHttpsServer server_;
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

TEST_F(AsyncClientTest, ReturnsBeforeTheExchangeAndDeliversOnAnotherThread) {
  std::latch returned(1);
  server_.setScript([&](const RecordedRequest&) {
    returned.wait(); // the server cannot answer until asyncRequest has returned
    return Reply::json(200, "[]");
  });
  std::make_shared<AsyncClient>(delegate_)->asyncRequest(RequestType::GET_NGOS,
                                                         Url(server_.url("/v3/ngos")), "");
  // Reached only if asyncRequest did not wait for the answer; a blocking version would stall
  // above, as the server holds its reply until this count.
  returned.count_down();
  ASSERT_TRUE(delegate_->waitFor(1));
  const auto r = delegate_->received()[0];
  EXPECT_EQ(r.response->getBody(), "[]");
  EXPECT_EQ(r.type, RequestType::GET_NGOS);
  EXPECT_NE(r.thread, std::this_thread::get_id());
}

TEST_F(AsyncClientTest, OnlyTheTwoSendingTypesCarryTheBody) {
  const struct Case {
    RequestType type;
    std::string method;
    std::string body;
  } cases[] = {
      {RequestType::GET_NGOS, "GET", ""},
      {RequestType::GET_CAMPAIGNS, "GET", ""},
      {RequestType::CAMPAIGN_DETAILS, "GET", ""},
      {RequestType::CANCEL_DONATION, "DELETE", ""},
      {RequestType::ADD_DONATION, "POST", R"({"a": 1})"},
      {RequestType::REQUEST_CERTIFICATE, "POST", R"({"a": 1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.type));
    server_.clearRequests();
    // The six cases share one delegate, so each waits for one answer more than it found: the third
    // starts with 2 and waits for 3. This also makes back() below the answer of the current case.
    const auto before = delegate_->received().size();
    std::make_shared<AsyncClient>(delegate_)->asyncRequest(c.type, Url(server_.url("/x")),
                                                           R"({"a": 1})");
    ASSERT_TRUE(delegate_->waitFor(before + 1));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.method);
    EXPECT_EQ(requests[0].body, c.body);
    EXPECT_EQ(delegate_->received().back().response->getType(), c.type);
  }
}

TEST_F(AsyncClientTest, TheDelegateIsReadWhenTheAnswerIsReady) {
  std::latch swapped(1);
  server_.setScript([&](const RecordedRequest&) {
    swapped.wait();
    return Reply::json(200, "{}");
  });
  auto client = std::make_shared<AsyncClient>(delegate_);
  std::weak_ptr<AsyncClient> watch = client;
  client->asyncRequest(RequestType::GET_NGOS, Url(server_.url("/v3/ngos")), "");
  auto replacement = std::make_shared<RecordingDelegate>();
  client->setDelegate(replacement);
  client->setDelegate(nullptr); // ignored
  // With the test's own reference gone, what keeps watch from expiring is the queued work, whose
  // reply the latch still holds back.
  client.reset();
  EXPECT_FALSE(watch.expired()) << "the pending work holds the client";
  swapped.count_down();
  ASSERT_TRUE(replacement->waitFor(1));
  EXPECT_TRUE(delegate_->received().empty());
  // The delegate is called from inside the task, so the client may be released slightly after
  // waitFor returns. Polls every millisecond, up to 20000 times, instead of expecting it at once.
  for (int i = 0; i < 20000 && !watch.expired(); ++i) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(watch.expired()) << "released once delivered";
}

TEST_F(AsyncClientTest, AFailedExchangeIsStillDeliveredOnceWithItsType) {
  const std::string url = server_.url("/v3/donations/d1");
  // The URL is taken while the server runs; stopping it before the request makes the exchange fail
  // without an HTTP status, hence the 0 expected below.
  server_.stop();
  std::make_shared<AsyncClient>(delegate_)->asyncRequest(RequestType::CANCEL_DONATION, Url(url),
                                                         "");
  ASSERT_TRUE(delegate_->waitFor(1));
  // waitFor returns at the first delivery; the pause gives a wrongly repeated one time to show up
  // before the count is checked.
  std::this_thread::sleep_for(50ms);
  const auto received = delegate_->received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].type, RequestType::CANCEL_DONATION);
  EXPECT_EQ(received[0].response->getStatus(), 0);
  EXPECT_NE(received[0].response->getBody().find("\"error_code\": 408"), std::string::npos)
      << received[0].response->getBody();
}

TEST(AsyncClientUse, NeedsADelegate) {
  EXPECT_THROW(AsyncClient(nullptr), std::invalid_argument);
}

} // namespace
} // namespace donivera
