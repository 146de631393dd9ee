// SPDX-License-Identifier: Apache-2.0
// Every operation against every misbehaviour the sandbox can stage: each request ends in exactly
// one listener call of the right kind, and nothing is left running or open afterwards.
#include "bench/support/ProcessFigures.h"
#include "donivera/api/DonorAPI.h"
#include "donivera/core/Settings.h"
#include "tests/support/RecordingDonorListener.h"
#include "tests/support/SandboxSuite.h"
#include "tests/support/TestCertificates.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace donivera {
namespace {

using namespace std::chrono_literals;
using bench::openFileDescriptors;
using sandbox::Fault;
using sandbox::FaultKind;
using sandbox::testing::TestSandbox;
using testing::Delivery;
using testing::RecordingDonorListener;
using testing::SandboxSuite;

constexpr const char* kNgo = "ngo-aguaviva";
constexpr const char* kCampaign = "cmp-pozos-sahel";

long processThreads() {
  return bench::processStatusField("Threads:");
}

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// `ms`: the latency or stall length, for the kinds that take one.
Fault fault(FaultKind kind, int ms = 0) {
  Fault f;
  f.kind = kind;
  f.path = "/v3/*";
  f.ms = ms;
  return f;
}

// What the host sees: the success operation of each request, or onError with this status.
constexpr std::ptrdiff_t kSuccess = -1;
// A large answer that may not make it inside the time-out on a slow (sanitized) build: the
// success operation or the time-out, never anything else.
constexpr std::ptrdiff_t kSuccessOrTimeout = -2;

struct Row {
  std::string name;
  std::function<void(TestSandbox&)> stage; // installs the fault or bends the settings
  std::ptrdiff_t outcome;
  // For a 408: how its message opens, and whether the request went out.
  std::string why = {};
  RequestDelivery delivery = RequestDelivery::answered;
};

class FaultMatrix : public SandboxSuite {
protected:
  // A standing donation to cancel or certify, made while nothing is faulted.
  std::string donate() {
    const std::size_t before = listener_->deliveries().size();
    api_->addDonation(Donation(kCampaign, "EUR", "fault-matrix", 100));
    const Delivery d = listener_->next(before);
    if (d.operation != "onDonationAdded") {
      ADD_FAILURE() << "donating: " << d.operation << " " << (d.error ? d.error->code : 0) << " "
                    << (d.error ? d.error->message : "");
      return {};
    }
    return d.donation->id;
  }

  std::shared_ptr<RecordingDonorListener> listener_ = std::make_shared<RecordingDonorListener>();
  std::shared_ptr<DonorAPI> api_ = std::make_shared<DonorAPI>(listener_);
};

TEST_F(FaultMatrix, EveryOperationEndsInOneListenerCallOfTheRightKind) {
  const std::string otherCa = testing::TestCertificates::shared()->caFile();
  const std::string host = "127.0.0.1:" + std::to_string(sandbox().port());
  const std::string lost = "connection to " + host + " lost before the answer";
  const std::vector<Row> rows = {
      {"stall past the time-out",
       [](TestSandbox& s) { s.server().faults().add(fault(FaultKind::Stall, 7000)); }, 408,
       "time-out after 5 s", RequestDelivery::unanswered},
      {"connection refused", [](TestSandbox&) { Settings::setSandboxApiHost("127.0.0.1:1"); }, 408,
       "connection refused by 127.0.0.1:1", RequestDelivery::notSent},
      {"reset before the body",
       [](TestSandbox& s) {
         s.server().faults().add([] {
           auto f = fault(FaultKind::Reset);
           f.bytes = 0;
           return f;
         }());
       },
       408, lost, RequestDelivery::unanswered},
      {"reset mid-answer", [](TestSandbox& s) { s.server().faults().add(fault(FaultKind::Reset)); },
       408, lost, RequestDelivery::unanswered},
      {"trickled bytes",
       [](TestSandbox& s) {
         s.server().faults().add([] {
           auto f = fault(FaultKind::Trickle);
           f.bytes = 512;
           f.ms = 5;
           return f;
         }());
       },
       kSuccess},
      {"non-JSON body", [](TestSandbox& s) { s.server().faults().add(fault(FaultKind::NonJson)); },
       kSuccess},
      {"non-UTF-8 body", [](TestSandbox& s) { s.server().faults().add(fault(FaultKind::NonUtf8)); },
       kSuccess},
      {"50 MB body",
       [](TestSandbox& s) {
         s.server().faults().add([] {
           auto f = fault(FaultKind::Huge);
           f.bytes = 50u << 20;
           return f;
         }());
       },
       kSuccessOrTimeout},
      {"204 without body",
       [](TestSandbox& s) {
         s.server().faults().add([] {
           auto f = fault(FaultKind::Status);
           f.status = 204;
           f.hasBody = true;
           return f;
         }());
       },
       204},
      {"500 with an HTML page",
       [](TestSandbox& s) {
         s.server().faults().add([] {
           auto f = fault(FaultKind::Status);
           f.status = 500;
           f.hasBody = true;
           f.body = "<html><body><h1>Internal Server Error</h1></body></html>";
           f.contentType = "text/html";
           return f;
         }());
       },
       500},
      {"untrusted CA", [otherCa](TestSandbox&) { Settings::setCaFile(otherCa); }, 408,
       "certificate not trusted for " + host, RequestDelivery::notSent},
      {"connection closed after each answer",
       [](TestSandbox& s) { s.server().faults().add(fault(FaultKind::Close)); }, kSuccess},
      {"slow within the time-out",
       [](TestSandbox& s) { s.server().faults().add(fault(FaultKind::Latency, 1500)); }, kSuccess},
  };

  // Warm: the transport keeps a handle per exchange that ran at once with others, each with its
  // connection and curl's own wake-up pair; make 16 run at once (slowed, so that none ends before
  // the last starts, however busy the machine) before the first count, so that what stays open
  // afterwards is what the matrix itself left behind.
  donate();
  {
    sandbox().server().faults().add(fault(FaultKind::Latency, 500));
    const std::size_t before = listener_->deliveries().size();
    for (int i = 0; i < 16; ++i) {
      api_->getAvailableNGOs(0, 2);
    }
    ASSERT_TRUE(listener_->waitFor(before + 16, 30s));
    SetUp();
  }
  std::this_thread::sleep_for(6s); // idle workers leave
  const long threadsBefore = processThreads();
  const long descriptorsBefore = openFileDescriptors();

  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string toCancel = donate();
    const std::string toCertify = donate();
    ASSERT_FALSE(toCancel.empty());
    ASSERT_FALSE(toCertify.empty());
    DonorInfo donor;
    donor.donation_id = toCertify;
    donor.donor_name = "Ana";
    donor.donor_lastname = "Ruiz";
    donor.donor_documentNumber = "12345678Z";
    donor.donor_email = "ana@example.org";

    row.stage(sandbox());
    const std::size_t before = listener_->deliveries().size();
    api_->getAvailableNGOs(0, 2);
    api_->getAvailableCampaigns(kNgo, 0, 2);
    api_->getCampaignDetails(kNgo, kCampaign);
    api_->addDonation(Donation(kCampaign, "EUR", "fault-matrix", 100));
    api_->cancelDonation(toCancel);
    api_->requestCertificate(donor);
    ASSERT_TRUE(listener_->waitFor(before + 6, 30s));
    std::this_thread::sleep_for(100ms); // room for a second call to show up
    const auto all = listener_->deliveries();
    ASSERT_EQ(all.size(), before + 6);

    std::map<RequestType, int> calls;
    for (std::size_t i = before; i < all.size(); ++i) {
      const Delivery& d = all[i];
      ++calls[d.type];
      if (row.outcome == kSuccessOrTimeout) {
        EXPECT_TRUE(d.operation != "onError" || d.error->code == 408) << toString(d.type);
      } else if (row.outcome == kSuccess) {
        EXPECT_NE(d.operation, "onError") << toString(d.type) << " " << d.error->code;
      } else {
        ASSERT_EQ(d.operation, "onError") << toString(d.type);
        EXPECT_EQ(d.error->code, row.outcome) << toString(d.type);
        EXPECT_EQ(d.error->delivery, row.delivery) << toString(d.type);
        if (row.outcome == 408) {
          const std::string& message = d.error->message;
          EXPECT_EQ(message.rfind(row.why, 0), 0u) << toString(d.type) << ": " << message;
          const bool reads = d.type == RequestType::GET_NGOS ||
                             d.type == RequestType::GET_CAMPAIGNS ||
                             d.type == RequestType::CAMPAIGN_DETAILS;
          const char* sending =
              row.delivery == RequestDelivery::notSent
                  ? "; the request was not sent"
                  : "; the request was sent, and the server may have carried it out";
          EXPECT_EQ(message.ends_with(sending), !reads) << toString(d.type) << ": " << message;
        }
      }
    }
    EXPECT_EQ(calls.size(), 6u) << "one call for each of the six operations";

    SetUp(); // no fault, the settings pointed back
  }

  EXPECT_TRUE(eventually([&] { return processThreads() <= threadsBefore; }, 30s))
      << processThreads() << " threads, " << threadsBefore << " before";
  // Beyond the warmed pool, only the handles of the hosts the matrix bent the settings to (the
  // refused port) may stay; anything more would be a leak.
  EXPECT_TRUE(eventually([&] { return openFileDescriptors() <= descriptorsBefore + 16; }, 30s))
      << openFileDescriptors() << " descriptors, " << descriptorsBefore << " before";
}

} // namespace
} // namespace donivera
