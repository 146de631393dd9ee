// SPDX-License-Identifier: Apache-2.0
// The Donor API against donivera-sandbox over real HTTPS, every answer through the listener.
#include "donivera/api/DonorAPI.h"
#include "donivera/core/Settings.h"
#include "donivera/sdk/DoniveraSDK.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/RecordingDonorListener.h"
#include "tests/support/SandboxSuite.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <latch>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace donivera {
namespace {

using namespace std::chrono_literals;
using sandbox::Options;
using sandbox::testing::TempDir;
using sandbox::testing::TestSandbox;
using testing::ConsoleCapture;
using testing::Delivery;
using testing::RecordingDonorListener;
using testing::SandboxSuite;

// The tests rely on the catalogue's order as well as on these ids: this NGO must be the first one
// listed and the campaign below the first of that NGO, since both are compared with element 0 of
// an answer.
constexpr const char* kNgo = "ngo-aguaviva";
constexpr const char* kActiveCampaign = "cmp-pozos-sahel";

class DonorApiE2E : public SandboxSuite {
protected:
  // Declared ahead of api_ because members are initialised in order and api_ is built from this
  // pointer.
  std::shared_ptr<RecordingDonorListener> listener_ = std::make_shared<RecordingDonorListener>();
  std::shared_ptr<DonorAPI> api_ = std::make_shared<DonorAPI>(listener_);
  std::size_t seen_ = 0;

  // Takes deliveries in order of arrival, not of request. A test that wants to match answers to
  // calls must fetch each answer before sending the next request. Reading through waitFor or
  // deliveries does not move seen_.
  Delivery next() { return listener_->next(seen_++); }
};

// Each step feeds the next: the campaign's currency goes into the donation, and the donation's id
// into the certificate and both cancellations. That is why the operation is asserted before its
// payload is dereferenced.
TEST_F(DonorApiE2E, ListDonateCertifyCancel) {
  api_->getAvailableNGOs();
  const Delivery ngos = next();
  ASSERT_EQ(ngos.operation, "onNGOsReceived");
  ASSERT_FALSE(ngos.ngos.empty());
  EXPECT_EQ(ngos.ngos[0]->id, kNgo);

  api_->getAvailableCampaigns(kNgo, 0, 2);
  const Delivery page = next();
  ASSERT_EQ(page.operation, "onCampaignsReceived");
  EXPECT_EQ(page.campaigns.size(), 2u);
  // Needs at least three campaigns in the catalogue: with a page of 2, a total taken from the page
  // would read 2 and fail here.
  EXPECT_GT(page.total, 2) << "the total counts the whole list, not the page";

  api_->getCampaignDetails(kNgo, kActiveCampaign);
  const Delivery details = next();
  ASSERT_EQ(details.operation, "onCampaignDetailsReceived");
  EXPECT_EQ(details.campaign->id, kActiveCampaign);
  EXPECT_EQ(details.campaign->ngo_id, kNgo);

  api_->addDonation(Donation(kActiveCampaign, details.campaign->currency, "order-e2e-1", 250));
  const Delivery added = next();
  ASSERT_EQ(added.operation, "onDonationAdded");
  ASSERT_FALSE(added.donation->id.empty());
  EXPECT_EQ(added.donation->amount, 250);
  EXPECT_EQ(added.donation->order_code, "order-e2e-1");

  DonorInfo donor;
  donor.donation_id = added.donation->id;
  donor.donor_name = "Ana";
  donor.donor_lastname = "Ruiz";
  donor.donor_documentNumber = "12345678Z";
  donor.donor_email = "ana@example.org";
  api_->requestCertificate(donor);
  const Delivery certificate = next();
  ASSERT_EQ(certificate.operation, "onCertificateReceived");
  // Searching backwards from position 0 can only match at the very start, so this checks the
  // prefix without scanning the rest.
  EXPECT_EQ(certificate.certificate.rfind("crt_", 0), 0u) << certificate.certificate;

  api_->cancelDonation(added.donation->id);
  const Delivery cancelled = next();
  ASSERT_EQ(cancelled.operation, "onDonationCancelled");
  EXPECT_EQ(cancelled.donation->id, added.donation->id);

  // The id is known but already cancelled, which gives 409; an id the sandbox never issued gives
  // 404, as the table in the next test expects.
  api_->cancelDonation(added.donation->id);
  const Delivery again = next();
  ASSERT_EQ(again.operation, "onError");
  EXPECT_EQ(again.type, RequestType::CANCEL_DONATION);
  EXPECT_EQ(again.error->code, 409);
  EXPECT_EQ(again.error->type, "conflict");
}

TEST_F(DonorApiE2E, ErrorsReachOnErrorWithTheirStatusAndRequestType) {
  // Each row pairs one call with the error it must produce. The 404 rows name things that do not
  // exist; the 400 rows send a limit of 1000 or a donor with nothing filled in.
  const struct Case {
    std::function<void(DonorAPI&)> call;
    RequestType type;
    std::ptrdiff_t code;
    std::string errorType;
  } cases[] = {
      {[](DonorAPI& a) { a.getAvailableCampaigns("ngo-nobody"); }, RequestType::GET_CAMPAIGNS, 404,
       "not_found"},
      {[](DonorAPI& a) { a.getCampaignDetails(kNgo, "cmp-nothing"); },
       RequestType::CAMPAIGN_DETAILS, 404, "not_found"},
      {[](DonorAPI& a) { a.cancelDonation("don_unknown"); }, RequestType::CANCEL_DONATION, 404,
       "not_found"},
      {[](DonorAPI& a) { a.getAvailableNGOs(0, 1000); }, RequestType::GET_NGOS, 400,
       "invalid_request"},
      {[](DonorAPI& a) { a.requestCertificate(DonorInfo()); }, RequestType::REQUEST_CERTIFICATE,
       400, "invalid_request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.type));
    c.call(*api_);
    // Waiting inside the loop keeps one request in flight at a time, so this delivery belongs to
    // this row.
    const Delivery d = next();
    ASSERT_EQ(d.operation, "onError");
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.error->code, c.code);
    EXPECT_EQ(d.error->type, c.errorType);
    EXPECT_FALSE(d.error->request_id.empty());
  }
}

TEST_F(DonorApiE2E, AnInvalidDonationNamesEveryOffendingField) {
  // Only the campaign is valid here. Unknown currency, blank order code and negative amount go in
  // together, so an answer that stopped at the first bad field would fail the counts below.
  api_->addDonation(Donation(kActiveCampaign, "XXX", " ", -5));
  const Delivery d = next();
  ASSERT_EQ(d.operation, "onError");
  EXPECT_EQ(d.type, RequestType::ADD_DONATION);
  EXPECT_EQ(d.error->code, 400);
  // Keyed by field name so that the checks do not depend on the order in which the server lists
  // the fields.
  std::map<std::string, std::string> fields;
  for (const auto& f : d.error->fields) {
    fields[f->field] = f->description;
  }
  EXPECT_EQ(fields.count("amount"), 1u);
  EXPECT_EQ(fields.count("currency"), 1u);
  EXPECT_EQ(fields.count("order_code"), 1u);
}

TEST_F(DonorApiE2E, AKeyChangeAppliesToTheNextRequest) {
  DoniveraSDK::sharedInstance().setKEY("not-a-key");
  api_->getAvailableNGOs();
  // The answer is awaited before the key is put back, so this request is certain to have gone out
  // with the bad key. The same api_ is used throughout, which shows that a key change needs no new
  // DonorAPI.
  const Delivery refused = next();
  ASSERT_EQ(refused.operation, "onError");
  EXPECT_EQ(refused.error->code, 401);
  EXPECT_EQ(refused.type, RequestType::GET_NGOS);

  DoniveraSDK::sharedInstance().setKEY(Options::kDefaultApiKey);
  api_->getAvailableNGOs();
  EXPECT_EQ(next().operation, "onNGOsReceived");
}

TEST_F(DonorApiE2E, AnEnvironmentSwitchMovesTheNextRequestToTheOtherHost) {
  const std::string port = std::to_string(sandbox().port());
  // Reads the Host header of the last request the sandbox recorded, so call it only after the
  // answer has arrived. Header names may come in either case; with no such header the empty string
  // fails the comparison.
  const auto hostOfLast = [] {
    const sandbox::Json last = lastRequest();
    for (const auto& [name, value] : last["headers"].items()) {
      if (name == "Host" || name == "host") {
        return value.get<std::string>();
      }
    }
    return std::string();
  };
  api_->getAvailableNGOs();
  ASSERT_EQ(next().operation, "onNGOsReceived");
  EXPECT_EQ(hostOfLast(), "127.0.0.1:" + port);

  // Both host names lead to the same sandbox port, so the Host header is what tells the two
  // environments apart.
  DoniveraSDK::sharedInstance().setProductionMode(true);
  api_->getAvailableNGOs();
  ASSERT_EQ(next().operation, "onNGOsReceived");
  EXPECT_EQ(hostOfLast(), "localhost:" + port);
}

TEST_F(DonorApiE2E, ASlowedFirstRequestAnswersAfterTheSecond) {
  sandbox::Fault slow;
  slow.kind = sandbox::FaultKind::Latency;
  slow.ms = 1500;
  // Limits the delay to a single request, and the path keeps it off the campaign details call,
  // which can then overtake by about 1.5 seconds.
  slow.remaining = 1;
  slow.path = "/v3/ngos";
  sandbox().server().faults().add(slow);
  api_->getAvailableNGOs();
  api_->getCampaignDetails(kNgo, kActiveCampaign);
  const Delivery first = next();
  const Delivery second = next();
  EXPECT_EQ(first.operation, "onCampaignDetailsReceived");
  EXPECT_EQ(second.operation, "onNGOsReceived");
  EXPECT_NE(first.thread, second.thread) << "each ran on its own background thread";
}

TEST_F(DonorApiE2E, AThousandRequestsFromEightThreadsAreEachDeliveredOnce) {
  constexpr int kThreads = 8;
  constexpr int kEach = 125;
  // Holds every thread until all eight have arrived, so that their requests overlap instead of
  // running thread after thread.
  std::latch start(kThreads);
  std::vector<std::thread> hosts;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; the rest may be captured by reference
    // since the threads are joined before those locals go away.
    hosts.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) {
        // Every request asks for a different page so that each answer can be told apart.
        api_->getAvailableCampaigns(kNgo, t * kEach + i, 1);
      }
    });
  }
  for (auto& h : hosts) {
    h.join();
  }
  ASSERT_TRUE(listener_->waitFor(kThreads * kEach, 60s));
  std::this_thread::sleep_for(200ms); // room for a duplicate to show up
  const auto deliveries = listener_->deliveries();
  ASSERT_EQ(deliveries.size(), static_cast<std::size_t>(kThreads * kEach));
  std::size_t withCampaign = 0;
  for (const auto& d : deliveries) {
    ASSERT_EQ(d.operation, "onCampaignsReceived");
    // With a page size of 1 each delivery adds 0 or 1.
    withCampaign += d.campaigns.size();
  }
  // Offsets past the end give empty pages: exactly one delivery per existing campaign has one.
  EXPECT_EQ(withCampaign, static_cast<std::size_t>(deliveries[0].total));
}

TEST_F(DonorApiE2E, AThrowingListenerDoesNotStopLaterDeliveries) {
  // The hook runs before a delivery is recorded, so the two that throw leave no entry and the
  // campaign details end up at index 0 although they were requested last.
  listener_->before = [](const Delivery& d) {
    if (d.operation == "onNGOsReceived") {
      throw std::runtime_error("host failed");
    }
  };
  api_->getAvailableNGOs();
  api_->getAvailableNGOs();
  api_->getCampaignDetails(kNgo, kActiveCampaign);
  ASSERT_TRUE(listener_->waitFor(1));
  EXPECT_EQ(listener_->deliveries()[0].operation, "onCampaignDetailsReceived");
  // The failure lines may be written after the campaign has been delivered, so poll for both, for
  // at least 20 seconds (4000 times 5 ms) before giving up.
  for (int i = 0; i < 4000 && console_.linesStartingWith("DonorAPI listener failed").size() < 2;
       ++i) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(console_.linesStartingWith("DonorAPI listener failed"),
            (std::vector<std::string>(2, "DonorAPI listener failed on GET_NGOS: host failed")));
}

// A success answer that merely mentions the word is a success.
TEST(DonorApiE2ECatalogue, ACampaignThatMentionsErrorArrivesAsACampaign) {
  std::ifstream in(DONIVERA_SANDBOX_DEFAULT_DATA);
  // The extra parentheses around the first iterator stop this from being parsed as a function
  // declaration.
  std::string catalogue((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string plain = "Twelve deep wells";
  const auto at = catalogue.find(plain);
  // Stops here if the catalogue's wording has changed; replace would throw on npos.
  ASSERT_NE(at, std::string::npos);
  catalogue.replace(at, plain.size(), "Twelve error-free deep wells");
  TempDir dir;
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the sandbox reads it.
  std::ofstream(dir.file("catalogue.json")) << catalogue;

  Options options;
  options.dataFile = dir.file("catalogue.json");
  TestSandbox sandbox(options);
  testing::pointLibraryAt(sandbox);
  ConsoleCapture console;
  auto listener = std::make_shared<RecordingDonorListener>();
  auto api = std::make_shared<DonorAPI>(listener);

  api->getAvailableCampaigns(kNgo);
  const Delivery d = listener->next(0);
  ASSERT_EQ(d.operation, "onCampaignsReceived");
  ASSERT_FALSE(d.campaigns.empty());
  EXPECT_EQ(d.campaigns[0]->id, kActiveCampaign);
  EXPECT_NE(d.campaigns[0]->texts->resume.find("error-free"), std::string::npos);
  // The settings outlive this test, while the sandbox they point at does not.
  Settings::reset();
}

// A sandbox that closes idle connections after 1 s: after 3 s of quiet every kept connection is
// dead, and neither the next GET nor the next donation may end in a failure.
class DonorApiE2EQuiet : public SandboxSuite {
protected:
  // Hides the base fixture's function of the same name, which googletest calls once before the
  // suite's first test, so this suite gets its own sandbox options.
  static void SetUpTestSuite() {
    Options options;
    options.keepAliveSeconds = 1;
    startSandbox(options);
  }
};

TEST_F(DonorApiE2EQuiet, RequestsAfterTheServerClosedIdleConnectionsSucceed) {
  auto listener = std::make_shared<RecordingDonorListener>();
  auto api = std::make_shared<DonorAPI>(listener);
  for (int i = 0; i < 4; ++i) {
    api->getAvailableNGOs();
  }
  // All four answers must be in before the pause, so that their connections really sit idle for
  // the whole of it.
  ASSERT_TRUE(listener->waitFor(4));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  api->getAvailableNGOs();
  // Indices count from 0: the first four answers took 0 to 3, so this one is 4 and the donation 5.
  EXPECT_EQ(listener->next(4).operation, "onNGOsReceived");
  api->addDonation(Donation(kActiveCampaign, "EUR", "after-quiet", 100));
  const Delivery added = listener->next(5);
  // A delivery other than onError may carry no error body, hence the null check before reading the
  // code.
  EXPECT_EQ(added.operation, "onDonationAdded") << (added.error ? added.error->code : 0);
}

} // namespace
} // namespace donivera
