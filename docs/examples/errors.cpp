// SPDX-License-Identifier: Apache-2.0
// What a failed request delivers: onError with the HTTP status, the server's message, type and
// request id, and one ErrorField per refused member.
#include "WaitingListener.h"

#include <donivera/api/DonorAPI.h>
#include <donivera/sdk/DoniveraSDK.h>
#include <iostream>

namespace {

void show(const donivera::ErrorBody& error, donivera::RequestType request) {
  std::cout << request << " failed with " << error.code << " (" << error.type
            << "): " << error.message << ", request id " << error.request_id << "\n";
  for (const auto& field : error.fields) {
    std::cout << "  " << field->field << ": " << field->description << "\n";
  }
}

// After a failed donation: whether sending it again cannot register it twice.
bool safeToSendAgain(const donivera::ErrorBody& error) {
  return error.delivery != donivera::RequestDelivery::unanswered;
}

} // namespace

int main() {
  auto& sdk = donivera::DoniveraSDK::sharedInstance();
  if (!sdk.initSdk(false)) {
    return 1;
  }
  auto listener = std::make_shared<WaitingListener>();
  auto api = sdk.getAPIClient(listener);

  // Refused by the server: 400, with what is wrong with each member.
  api->addDonation(donivera::Donation("cmp-pozos-sahel", "XXX", "order-1002", 0));
  if (listener->wait()) {
    return 1;
  }
  show(*listener->error, listener->failedRequest);
  bool refused = listener->error->code == 400 && !listener->error->fields.empty() &&
                 safeToSendAgain(*listener->error);

  // An identifier the server does not know: 404.
  api->cancelDonation("don_unknown");
  if (listener->wait()) {
    return 1;
  }
  show(*listener->error, listener->failedRequest);
  return refused && listener->error->code == 404 ? 0 : 1;
}
