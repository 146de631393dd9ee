// SPDX-License-Identifier: Apache-2.0
// Helper of DonorAPIMemory_test: one answer of a given shape, about the transport's 64 MiB cap,
// through the Donor API in a process of its own. Prints the listener operation that received it
// and the peak resident memory it cost, in MiB. Usage: donor_api_peak_child <operation> <shape>
// where operation is ngos, campaigns, details, donation, cancel or certificate, and shape one of
// the names in bodyOf().
#include "donivera/api/DonorAPI.h"
#include "donivera/core/Diagnostics.h"
#include "donivera/platform/internal/HttpClient.h"
#include "donivera/sdk/DoniveraSDK.h"
#include "tests/support/ProcessStatus.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace donivera;

constexpr std::size_t kCap = std::size_t{64} << 20;

// `head`, then `item` repeated with commas until the body reaches the cap, then `tail`.
std::string filled(const std::string& head, const std::string& item, const std::string& tail) {
  const std::string unit = "," + item;
  const std::size_t units = (kCap - head.size() - item.size() - tail.size()) / unit.size();
  std::string block;
  for (std::size_t i = 0; i < 4096; ++i) {
    block += unit;
  }
  std::string body;
  body.reserve(kCap);
  body += head;
  body += item;
  for (std::size_t left = units; left > 0;) {
    const std::size_t now = std::min<std::size_t>(left, 4096);
    body.append(block, 0, now * unit.size());
    left -= now;
  }
  body += tail;
  return body;
}

struct Shaped {
  long status = 200;
  std::string body;
};

Shaped bodyOf(const std::string& shape) {
  if (shape == "numbers") { // [1,1,…]: 16 bytes of tape per 2 bytes of text
    return {200, filled("[", "1", "]")};
  }
  if (shape == "numbers-error") { // … that names an error, so that it is also checked for one
    return {200, filled("[", "1", ",\"error\"]")};
  }
  if (shape == "items-error") { // a campaign list with an error member
    return {200, filled(R"({"error":1,"total":1,"items":[)", "{}", "]}")};
  }
  if (shape == "member-numbers") { // one member holding [1,1,…]
    return {200, filled(R"({"languages":[)", "1", "]}")};
  }
  if (shape == "status-numbers") { // a failure status whose text is an object of numbers
    return {500, filled(R"({"fields":[)", "1", "]}")};
  }
  if (shape == "status-quotes") { // a failure status whose text doubles when it is quoted
    return {500, filled(R"({"message":")", "\\\"", "\"}")};
  }
  return {};
}

class OneAnswer : public platform::HttpClient {
public:
  explicit OneAnswer(std::string shape) : shape_(std::move(shape)) {}
  platform::HttpOutcome perform(platform::HttpRequest) override {
    // Built here, as the transport would receive it, so that it counts in the peak.
    Shaped shaped = warm_.exchange(false) ? Shaped{200, "[]"} : bodyOf(shape_);
    return platform::HttpOutcome{platform::HttpAnswer{shaped.status, std::move(shaped.body)}, {}};
  }
  std::atomic<bool> warm_{true};

private:
  std::string shape_;
};

std::atomic<int> deliveries{0};
std::mutex lastMutex;
std::string last;

class Recording : public DonorListener {
public:
  void onNGOsReceived(std::vector<std::shared_ptr<NGO>>) override { seen("onNGOsReceived"); }
  void onCampaignsReceived(std::vector<std::shared_ptr<Campaign>>, std::ptrdiff_t) override {
    seen("onCampaignsReceived");
  }
  void onCampaignDetailsReceived(std::shared_ptr<Campaign>) override {
    seen("onCampaignDetailsReceived");
  }
  void onDonationAdded(std::shared_ptr<DonationResponse>) override { seen("onDonationAdded"); }
  void onDonationCancelled(std::shared_ptr<DonationResponse>) override {
    seen("onDonationCancelled");
  }
  void onCertificateReceived(std::string) override { seen("onCertificateReceived"); }
  void onError(std::shared_ptr<ErrorBody>, RequestType) override { seen("onError"); }

private:
  static void seen(const char* operation) {
    {
      std::lock_guard lock(lastMutex);
      last = operation;
    }
    ++deliveries;
  }
};

void send(DonorAPI& api, const std::string& operation) {
  if (operation == "ngos") {
    api.getAvailableNGOs();
  } else if (operation == "campaigns") {
    api.getAvailableCampaigns("ngo-1");
  } else if (operation == "details") {
    api.getCampaignDetails("ngo-1", "cmp-1");
  } else if (operation == "donation") {
    api.addDonation(Donation("cmp-1", "EUR", "order-1", 100));
  } else if (operation == "cancel") {
    api.cancelDonation("don-1");
  } else {
    DonorInfo donor;
    donor.donation_id = "don-1";
    api.requestCertificate(donor);
  }
}

bool waitFor(int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (deliveries.load() < count) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3 || bodyOf(argv[2]).body.empty()) {
    return 2;
  }
  setDiagnosticsSink([](std::string_view) {});
  DoniveraSDK::sharedInstance().setKEY("key-1");
  platform::replaceSharedHttpClient(std::make_shared<OneAnswer>(argv[2]));
  auto api = std::make_shared<DonorAPI>(std::make_shared<Recording>());

  // A small answer first starts the background thread and the parser.
  send(*api, argv[1]);
  if (!waitFor(1)) {
    return 3;
  }
  const long before = donivera::testing::ownStatusField("VmRSS:");
  send(*api, argv[1]);
  if (!waitFor(2)) {
    return 3;
  }
  const long peak = donivera::testing::ownStatusField("VmHWM:");
  std::lock_guard lock(lastMutex);
  std::printf("%s %.1f\n", last.c_str(), static_cast<double>(peak - before) / 1024.0);
  return 0;
}
