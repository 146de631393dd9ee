// SPDX-License-Identifier: Apache-2.0
// Helper of DonorApiExit_test: sends many requests through the Donor API against a slowed server
// and leaves as soon as the first answer is delivered, with the rest still in flight or being
// delivered. Usage: donor_api_exit_child <return|exit> <host:port> <ca file> <count>
#include "donivera/api/DonorAPI.h"
#include "donivera/core/Diagnostics.h"
#include "tests/support/PointLibrary.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

// Trivially destructible, so deliveries during exit may still count.
std::atomic<int> delivered{0};

class CountingListener : public donivera::DonorListener {
public:
  void onNGOsReceived(std::vector<std::shared_ptr<donivera::NGO>>) override { ++delivered; }
  void onCampaignsReceived(std::vector<std::shared_ptr<donivera::Campaign>>,
                           std::ptrdiff_t) override {
    ++delivered;
  }
  void onCampaignDetailsReceived(std::shared_ptr<donivera::Campaign>) override { ++delivered; }
  void onDonationAdded(std::shared_ptr<donivera::DonationResponse>) override { ++delivered; }
  void onDonationCancelled(std::shared_ptr<donivera::DonationResponse>) override { ++delivered; }
  void onCertificateReceived(std::string) override { ++delivered; }
  void onError(std::shared_ptr<donivera::ErrorBody>, donivera::RequestType) override {
    ++delivered;
  }
};

} // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    return 2;
  }
  const std::string mode = argv[1];
  donivera::testing::pointLibraryAt(argv[2], argv[3], "dnv-sandbox-key");
  const int count = std::atoi(argv[4]);
  donivera::setDiagnosticsSink([](std::string_view) {});

  auto api = std::make_shared<donivera::DonorAPI>(std::make_shared<CountingListener>());
  for (int i = 0; i < count; ++i) {
    switch (i % 3) {
    case 0:
      api->getAvailableNGOs(0, 5);
      break;
    case 1:
      api->getAvailableCampaigns("ngo-aguaviva", 0, 5);
      break;
    default:
      api->getCampaignDetails("ngo-aguaviva", "cmp-pozos-sahel");
      break;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (delivered.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (mode == "exit") {
    std::thread([] { std::exit(0); }).join();
  }
  return delivered.load() > 0 ? 0 : 3;
}
