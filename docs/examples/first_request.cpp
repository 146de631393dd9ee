// SPDX-License-Identifier: Apache-2.0
// Getting started: load the keys, ask for the NGOs, print them.
#include "WaitingListener.h"

#include <donivera/api/DonorAPI.h>
#include <donivera/sdk/DoniveraSDK.h>
#include <donivera/core/Settings.h>
#include <iostream>

int main() {
  auto& sdk = donivera::DoniveraSDK::sharedInstance();
  // false: the sandbox API host. The keys come from ApiKeys.plist in the resource folder.
  if (!sdk.initSdk(false)) {
    std::cerr << "no usable ApiKeys.plist in " << donivera::Settings::resourceDir() << "\n";
    return 1;
  }

  auto listener = std::make_shared<WaitingListener>();
  auto api = sdk.getAPIClient(listener);
  api->getAvailableNGOs(); // returns at once; the answer comes to the listener

  if (!listener->wait()) {
    std::cerr << "the API said " << listener->error->code << ": " << listener->error->message
              << "\n";
    return 1;
  }
  for (const auto& ngo : listener->ngos) {
    std::cout << ngo->id << "  " << ngo->name << "\n";
  }
  return listener->ngos.empty() ? 1 : 0;
}
