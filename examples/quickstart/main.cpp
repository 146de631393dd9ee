// SPDX-License-Identifier: Apache-2.0
// Quickstart: the first request. Loads the keys, asks the sandbox API for the NGOs that can
// receive donations and prints them. Run it against a local sandbox:
//   donivera-with-sandbox donivera-sandbox -- ./quickstart
#include <donivera/api/DonorAPI.h>
#include <donivera/core/Diagnostics.h>
#include <donivera/core/Settings.h>
#include <donivera/sdk/DoniveraSDK.h>

#include <future>
#include <iostream>

namespace {

// The answer arrives on a library thread; this listener hands it to main() through a promise.
class FirstAnswer : public donivera::DonorListener {
public:
  std::promise<std::vector<std::shared_ptr<donivera::NGO>>> ngos;
  std::promise<std::shared_ptr<donivera::ErrorBody>> error;

  void onNGOsReceived(std::vector<std::shared_ptr<donivera::NGO>> list) override {
    ngos.set_value(std::move(list));
    error.set_value(nullptr);
  }
  void onError(std::shared_ptr<donivera::ErrorBody> failure, donivera::RequestType) override {
    ngos.set_value({});
    error.set_value(std::move(failure));
  }
  void onCampaignsReceived(std::vector<std::shared_ptr<donivera::Campaign>>,
                           std::ptrdiff_t) override {}
  void onCampaignDetailsReceived(std::shared_ptr<donivera::Campaign>) override {}
  void onDonationAdded(std::shared_ptr<donivera::DonationResponse>) override {}
  void onDonationCancelled(std::shared_ptr<donivera::DonationResponse>) override {}
  void onCertificateReceived(std::string) override {}
};

} // namespace

int main() {
  auto& sdk = donivera::DoniveraSDK::sharedInstance();
  // false: the sandbox API host. The keys come from ApiKeys.plist in the resource folder.
  if (!sdk.initSdk(false)) {
    std::cerr << "no usable ApiKeys.plist in " << donivera::Settings::resourceDir() << "\n";
    return 1;
  }
  // The library logs each request and answer to standard output; this program prints only the list.
  donivera::setDiagnosticsSink([](std::string_view) {});

  auto listener = std::make_shared<FirstAnswer>();
  auto ngos = listener->ngos.get_future();
  auto error = listener->error.get_future();
  sdk.getAPIClient(listener)->getAvailableNGOs(); // returns at once

  if (auto failure = error.get()) {
    std::cerr << "GET_NGOS failed: " << failure->code << " " << failure->message << "\n";
    return 1;
  }
  for (const auto& ngo : ngos.get()) {
    std::cout << ngo->id << "  " << ngo->name << "\n";
  }
  return 0;
}
