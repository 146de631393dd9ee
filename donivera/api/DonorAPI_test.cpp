// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/DonorAPI.h"
#include "donivera/api/JSONParser.h"
#include "donivera/core/Diagnostics.h"
#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/core/Settings.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/PointLibrary.h"
#include "tests/support/RecordingDonorListener.h"
#include "tests/support/TestHttpsServer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace donivera {
namespace {

using namespace std::chrono_literals;
using testing::Delivery;
using testing::RecordedRequest;
using testing::RecordingDonorListener;
using testing::Reply;
using testing::TestHttpsServer;

// The client talks to a scripted HTTPS server standing in as the sandbox API host.
class DonorAPITest : public ::testing::Test {
protected:
  // The server is started once and shared by the suite's tests, so whatever a test leaves on it, a
  // script, recorded requests or a stopped state, has to be undone before the next one.
  static void SetUpTestSuite() { server_ = new TestHttpsServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Members are built before SetUp runs, so the client exists before the library is pointed at the
  // server. That works because an operation builds its address when it is called. Dropping the old
  // script also matters because it may refer to locals of a finished test.
  void SetUp() override {
    server_->setScript(nullptr);
    server_->clearRequests();
    testing::pointLibraryAt(server_->hostPort(), server_->caFile(), "key-1");
  }
  void TearDown() override { Settings::reset(); }

  // Answers every request with this status and body.
  static void answerWith(int status, std::string body) {
    // Status and body are captured by copy, since the script runs after answerWith has returned.
    server_->setScript(
        [status, body](const RecordedRequest&) { return Reply::json(status, body); });
  }

  static TestHttpsServer* server_;
  testing::ConsoleCapture console_;
  std::shared_ptr<RecordingDonorListener> listener_ = std::make_shared<RecordingDonorListener>();
  // Must come after listener_, because members are initialised in declaration order. The client
  // needs make_shared, or its operations would throw std::bad_weak_ptr.
  std::shared_ptr<DonorAPI> api_ = std::make_shared<DonorAPI>(listener_);
};

TestHttpsServer* DonorAPITest::server_ = nullptr;

// Runs one operation at a time and compares both ends: the exact request the server saw and the
// listener operation that was called. The answer is "{}" throughout, even for the list operations,
// so the success operation follows from the request type and not from the shape of the body.
TEST_F(DonorAPITest, EveryOperationSendsItsRequestAndReachesItsListenerOperation) {
  Donation donation("c1", "EUR", "o-1", 500);
  DonorInfo donor;
  donor.donation_id = "d-9";
  // Targets are exact texts: without paging the "?" still stands at the end, and an offset of 0 is
  // sent, as only -1 leaves a value out. Expected POST bodies come from JSONParser, so this checks
  // that its text arrives unchanged, not the text format itself.
  const struct Case {
    std::function<void(DonorAPI&)> call;
    std::string method;
    std::string target;
    std::string body;
    std::string operation;
  } cases[] = {
      {[](DonorAPI& a) { a.getAvailableNGOs(); }, "GET", "/v3/ngos?", "", "onNGOsReceived"},
      {[](DonorAPI& a) { a.getAvailableNGOs(20); }, "GET", "/v3/ngos?limit=20", "",
       "onNGOsReceived"},
      {[](DonorAPI& a) { a.getAvailableNGOs(5, 20); }, "GET", "/v3/ngos?offset=5&limit=20", "",
       "onNGOsReceived"},
      {[](DonorAPI& a) { a.getAvailableCampaigns("n1"); }, "GET", "/v3/ngos/n1/campaigns?", "",
       "onCampaignsReceived"},
      {[](DonorAPI& a) { a.getAvailableCampaigns("n1", 20); }, "GET",
       "/v3/ngos/n1/campaigns?limit=20", "", "onCampaignsReceived"},
      {[](DonorAPI& a) { a.getAvailableCampaigns("n1", 0, 3); }, "GET",
       "/v3/ngos/n1/campaigns?offset=0&limit=3", "", "onCampaignsReceived"},
      {[](DonorAPI& a) { a.getCampaignDetails("n1", "c1"); }, "GET", "/v3/ngos/n1/campaigns/c1", "",
       "onCampaignDetailsReceived"},
      {[&](DonorAPI& a) { a.addDonation(donation); }, "POST", "/v3/donations",
       JSONParser().toJson(donation), "onDonationAdded"},
      {[](DonorAPI& a) { a.cancelDonation("d-9"); }, "DELETE", "/v3/donations/d-9", "",
       "onDonationCancelled"},
      {[&](DonorAPI& a) { a.requestCertificate(donor); }, "POST", "/v3/certificates",
       JSONParser().toJson(donor), "onCertificateReceived"},
  };
  answerWith(200, "{}");
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    server_->clearRequests();
    c.call(*api_);
    // Only one request is under way at a time, so the delivery with index `seen` belongs to this
    // row.
    const Delivery d = listener_->next(seen++);
    EXPECT_EQ(d.operation, c.operation);
    EXPECT_NE(d.thread, std::this_thread::get_id());
    const auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.method);
    EXPECT_EQ(requests[0].target, c.target);
    EXPECT_EQ(requests[0].body, c.body);
    EXPECT_EQ(requests[0].header("Authorization"), "key-1");
  }
  // Ten rows must have led to ten deliveries, so an operation that called the listener twice would
  // show up here.
  EXPECT_EQ(listener_->deliveries().size(), std::size(cases));
}

TEST_F(DonorAPITest, AnswersReachTheListenerParsed) {
  server_->setScript([](const RecordedRequest& r) {
    if (r.target == "/v3/ngos?") {
      return Reply::json(200, R"([{"id":"n1","name":"Sea"},{"id":"n2"}])");
    }
    if (r.target == "/v3/ngos/n1/campaigns/c1") {
      return Reply::json(200, R"({"id":"c1","ngo_id":"n1"})");
    }
    if (r.method == "POST" && r.target == "/v3/donations") {
      return Reply::json(201, R"({"id":"d1","amount":500,"currency":"EUR"})");
    }
    return Reply::json(200, R"({"request":"cert-7"})");
  });
  // Each call waits for its delivery before the next is sent. Deliveries come in the order the
  // exchanges finish, so without the waits d[0] to d[3] could not be matched to the calls.
  api_->getAvailableNGOs();
  ASSERT_TRUE(listener_->waitFor(1));
  api_->getCampaignDetails("n1", "c1");
  ASSERT_TRUE(listener_->waitFor(2));
  api_->addDonation(Donation("c1", "EUR", "o", 500));
  ASSERT_TRUE(listener_->waitFor(3));
  api_->requestCertificate(DonorInfo());
  ASSERT_TRUE(listener_->waitFor(4));
  const auto d = listener_->deliveries();
  ASSERT_EQ(d[0].ngos.size(), 2u);
  EXPECT_EQ(d[0].ngos[0]->name, "Sea");
  EXPECT_EQ(d[1].campaign->id, "c1");
  EXPECT_EQ(d[2].operation, "onDonationAdded") << "201 is a success";
  EXPECT_EQ(d[2].donation->id, "d1");
  EXPECT_EQ(d[2].donation->amount, 500);
  // The certificate is the text of the answer's "request" member, not the whole body.
  EXPECT_EQ(d[3].certificate, "cert-7");
}

// An error is judged by the exchange, not by where the letters "error" happen to stand.
TEST_F(DonorAPITest, ErrorsAreTheStatusOrATopLevelErrorMember) {
  const struct Case {
    int status;
    std::string body;
    std::string operation;
  } cases[] = {
      {200, R"({"items":[{"id":"c1","description":"no error at all"}],"total":1})",
       "onCampaignsReceived"},
      {200, R"({"items":[],"error_rate":3})", "onCampaignsReceived"},
      {200, R"({"items":[{"error":"nested, not top-level"}]})", "onCampaignsReceived"},
      {200, R"(["error"])", "onCampaignsReceived"},
      {200, R"({"error":"quota exceeded"})", "onError"},
      {201, R"({"error":null})", "onError"},
      {200, R"({"\u0065rror":"escaped name"})", "onError"},
      {404, R"({"message":"no such NGO"})", "onError"},
      {500, "", "onError"},
      {302, "{}", "onError"},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    answerWith(c.status, c.body);
    api_->getAvailableCampaigns("n1");
    const Delivery d = listener_->next(seen++);
    EXPECT_EQ(d.operation, c.operation);
    // Only onError is handed a request type, so there is nothing to compare for a success.
    if (d.operation == "onError") {
      EXPECT_EQ(d.type, RequestType::GET_CAMPAIGNS);
    }
  }
}

TEST_F(DonorAPITest, AFailedRequestCarriesTheParsedErrorAndItsRequestType) {
  // The two literals join into one JSON object. It has no member for the code, so the 400 expected
  // below comes from the HTTP status, and each member of "fields" becomes one entry with its name
  // and description.
  answerWith(400, R"({"message":"invalid donation","type":"validation","request-id":"r-1",)"
                  R"("fields":{"amount":"must be positive"}})");
  api_->addDonation(Donation("c1", "EUR", "o", -1));
  const Delivery d = listener_->next(0);
  ASSERT_EQ(d.operation, "onError");
  EXPECT_EQ(d.type, RequestType::ADD_DONATION);
  EXPECT_EQ(d.error->code, 400);
  EXPECT_EQ(d.error->message, "invalid donation");
  EXPECT_EQ(d.error->request_id, "r-1");
  ASSERT_EQ(d.error->fields.size(), 1u);
  EXPECT_EQ(d.error->fields[0]->field, "amount");
  EXPECT_EQ(d.error->fields[0]->description, "must be positive");

  // With the server stopped no HTTP status can arrive, and the error carries 408 instead.
  server_->stop(); // nobody answers now
  api_->cancelDonation("d1");
  const Delivery lost = listener_->next(1);
  ASSERT_EQ(lost.operation, "onError");
  EXPECT_EQ(lost.type, RequestType::CANCEL_DONATION);
  EXPECT_EQ(lost.error->code, 408);
  // The suite's later tests need a running server. SetUp reads the host, port and certificate file
  // afresh for each test, so the replacement is picked up, and TearDownTestSuite deletes it.
  delete server_;
  server_ = new TestHttpsServer();
}

TEST_F(DonorAPITest, CampaignListTotal) {
  // A fraction is cut off (12.9 gives 12) and a number in a text is read ("34" gives 34), while
  // true, an object or a missing member gives 0. A body that is not JSON still counts as a success
  // under status 200, with a total of 0.
  const struct Case {
    std::string body;
    std::ptrdiff_t total;
  } cases[] = {
      {R"({"items":[{"id":"a"}],"total":42})", 42},
      {R"({"items":[],"total":12.9})", 12},
      {R"({"items":[],"total":"34"})", 34},
      {R"({"items":[],"total":true})", 0},
      {R"({"items":[],"total":{"n":3}})", 0},
      {R"({"items":[]})", 0},
      {"not json", 0},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    answerWith(200, c.body);
    api_->getAvailableCampaigns("n1");
    const Delivery d = listener_->next(seen++);
    EXPECT_EQ(d.operation, "onCampaignsReceived");
    EXPECT_EQ(d.total, c.total);
  }
  // The first row lists one campaign but has a total of 42: the total is the server's figure, not
  // the size of the page.
  EXPECT_EQ(listener_->deliveries()[0].campaigns.size(), 1u);
}

TEST_F(DonorAPITest, TwoWholeLogLinesBeforeTheListenerIsCalled) {
  std::vector<std::string> seenByListener;
  // The console is read inside the listener call, so lines found here were written before it.
  // Reading after waitFor could not show that order.
  listener_->before = [&](const Delivery&) {
    seenByListener = console_.linesStartingWith("DonorAPI ");
  };
  // The line breaks in the body must come through in the log unchanged, as part of a single entry.
  answerWith(200, "[\n{\"id\":\"n1\"}\n]");
  api_->getAvailableNGOs();
  ASSERT_TRUE(listener_->waitFor(1));
  EXPECT_EQ(seenByListener,
            (std::vector<std::string>{"DonorAPI Response received. body = [\n{\"id\":\"n1\"}\n]",
                                      "DonorAPI Response received. request: GET_NGOS"}));
}

TEST_F(DonorAPITest, ConcurrentDeliveriesKeepEachPairOfLinesWhole) {
  server_->setScript([](const RecordedRequest& r) {
    // Echoes the value after the "=", so "/v3/ngos?limit=7" is answered with the id "7" and the 64
    // bodies all differ.
    return Reply::json(200, "[{\"id\":\"" + r.target.substr(r.target.find('=') + 1) + "\"}]");
  });
  constexpr int kRequests = 64;
  for (int i = 0; i < kRequests; ++i) {
    api_->getAvailableNGOs(i);
  }
  ASSERT_TRUE(listener_->waitFor(kRequests));
  const auto lines = console_.linesStartingWith("DonorAPI ");
  ASSERT_EQ(lines.size(), 2u * kRequests);
  // A set drops repeats, so 64 distinct body lines out of 128 leave exactly 64 request lines. A
  // line mixed with another would fail the comparison or one of the counts.
  std::set<std::string> bodies;
  for (const auto& line : lines) {
    if (line.rfind("DonorAPI Response received. body = ", 0) == 0) {
      bodies.insert(line);
    } else {
      EXPECT_EQ(line, "DonorAPI Response received. request: GET_NGOS");
    }
  }
  EXPECT_EQ(bodies.size(), static_cast<std::size_t>(kRequests));
}

TEST_F(DonorAPITest, AThrowingListenerIsLoggedOnceAndLaterDeliveriesGoOn) {
  std::atomic<int> calls{0};
  // Throws on the first call only, before the delivery is recorded. The counter is atomic because
  // the hook runs on a background thread while the test thread reads it.
  listener_->before = [&](const Delivery&) {
    if (calls++ == 0) {
      throw std::runtime_error("host bug");
    }
  };
  answerWith(200, R"({"id":"c1"})");
  api_->getCampaignDetails("n1", "c1");
  // The line is written after the throw, so waiting for the call alone could look too early.
  ASSERT_TRUE([&] {
    // Polls for at most 4000 times 5 ms, about 20 seconds.
    for (int i = 0; i < 4000 && console_.linesStartingWith("DonorAPI listener failed").empty();
         ++i) {
      std::this_thread::sleep_for(5ms);
    }
    return calls == 1;
  }());
  api_->getCampaignDetails("n1", "c1");
  // Waits for one delivery and not two, since the call that threw was never recorded; index 0 is
  // the second request.
  ASSERT_TRUE(listener_->waitFor(1));
  EXPECT_EQ(listener_->deliveries()[0].operation, "onCampaignDetailsReceived");
  EXPECT_EQ(console_.linesStartingWith("DonorAPI listener failed"),
            (std::vector<std::string>{"DonorAPI listener failed on CAMPAIGN_DETAILS: host bug"}));
}

TEST_F(DonorAPITest, PendingRequestsKeepTheClientAndItsListenerAlive) {
  // Holds back the answer, so the request is certain to be pending while the test drops its own
  // references.
  std::latch answered(1);
  server_->setScript([&](const RecordedRequest&) {
    answered.wait();
    return Reply::json(200, "[]");
  });
  std::weak_ptr<DonorAPI> client = api_;
  std::weak_ptr<RecordingDonorListener> listener = listener_;
  // Keeps the recorder reachable for waitFor after listener_ has been reset.
  auto keep = listener_;
  api_->getAvailableNGOs();
  api_.reset();
  listener_.reset();
  EXPECT_FALSE(client.expired()) << "the pending request holds the client";
  answered.count_down();
  ASSERT_TRUE(keep->waitFor(1));
  // The client may be released only after the listener call has returned, so its end is polled
  // for, up to about 20 seconds.
  for (int i = 0; i < 20000 && !client.expired(); ++i) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(client.expired()) << "and lets it go once delivered";
}

TEST(DonorAPIUse, NeedsAListenerAndSharedOwnership) {
  EXPECT_THROW(DonorAPI(nullptr), std::invalid_argument);
  // Construction succeeds on the stack; the missing shared ownership shows only when an operation
  // is called, and the exception reaches the caller directly.
  DonorAPI unshared(std::make_shared<RecordingDonorListener>());
  EXPECT_THROW(unshared.getAvailableNGOs(), std::bad_weak_ptr);
}

// The client is created once per process and keeps its first listener, so this must be the first
// getAPIClient call in the process. Otherwise none of these listeners would be bound.
TEST(DoniveraSDKFactory, RacingThreadsGetOneClientBoundToTheFirstListener) {
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<RecordingDonorListener>> listeners;
  for (int i = 0; i < kThreads; ++i) {
    listeners.push_back(std::make_shared<RecordingDonorListener>());
  }
  std::vector<std::shared_ptr<DonorAPI>> clients(kThreads);
  // Releases the eight threads together, to make their first calls overlap. Each then writes only
  // its own element of the presized vector, which needs no lock.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      clients[i] = DoniveraSDK::sharedInstance().getAPIClient(listeners[i]);
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (const auto& c : clients) {
    EXPECT_EQ(c, clients[0]);
  }
  // Every listener but the bound one was dropped by the factory.
  int held = 0;
  for (const auto& l : listeners) {
    // The vector holds one reference to each listener, so a count above 1 marks the one the client
    // holds. The threads have been joined, so the counts no longer change.
    held += l.use_count() > 1 ? 1 : 0;
  }
  EXPECT_EQ(held, 1);
  EXPECT_EQ(DoniveraSDK::sharedInstance().getAPIClient(std::make_shared<RecordingDonorListener>()),
            clients[0]);
  // Another DoniveraSDK object returns the same client, so the client belongs to the process and
  // not to the SDK object.
  DoniveraSDK other;
  EXPECT_EQ(other.getAPIClient(std::make_shared<RecordingDonorListener>()), clients[0]);
}

} // namespace
} // namespace donivera
