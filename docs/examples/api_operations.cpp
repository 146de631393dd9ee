// SPDX-License-Identifier: Apache-2.0
// Every API operation once: campaigns of the first NGO, one campaign, a donation, a certificate
// for it, and its cancellation.
#include "WaitingListener.h"

#include <algorithm>
#include <donivera/api/DonorAPI.h>
#include <donivera/model/CampaignStatus.h>
#include <donivera/sdk/DoniveraSDK.h>
#include <iostream>

int main() {
  auto& sdk = donivera::DoniveraSDK::sharedInstance();
  if (!sdk.initSdk(false)) {
    return 1;
  }
  auto listener = std::make_shared<WaitingListener>();
  auto api = sdk.getAPIClient(listener);

  // Paging: offset 0, at most 3 NGOs. Leaving a value out (-1) lets the server choose.
  api->getAvailableNGOs(0, 3);
  if (!listener->wait() || listener->ngos.empty()) {
    return 1;
  }
  std::string ngoId = listener->ngos.front()->id;

  // The first page of its campaigns; `total` counts them all.
  api->getAvailableCampaigns(ngoId, 0, 10);
  if (!listener->wait()) {
    return 1;
  }
  std::cout << listener->campaigns.size() << " of " << listener->total << " campaigns of " << ngoId
            << "\n";
  auto active =
      std::find_if(listener->campaigns.begin(), listener->campaigns.end(),
                   [](const auto& c) { return c->status == donivera::CampaignStatus::active; });
  if (active == listener->campaigns.end()) {
    return 1;
  }

  // One campaign in full.
  api->getCampaignDetails(ngoId, (*active)->id);
  if (!listener->wait()) {
    return 1;
  }
  auto campaign = listener->campaign;
  std::cout << campaign->texts->name << ": " << campaign->counters->donors << " donors, "
            << campaign->counters->donated << " of " << campaign->collection_objective->total << " "
            << campaign->currency << "\n";

  // A donation of 500 (cents of the campaign's currency) for the shop's order 1001.
  api->addDonation(donivera::Donation(campaign->id, campaign->currency, "order-1001", 500));
  if (!listener->wait()) {
    return 1;
  }
  std::string donationId = listener->donation->id;
  std::cout << "donation " << donationId << " registered\n";

  // The donor's tax certificate for it.
  donivera::DonorInfo donor;
  donor.donation_id = donationId;
  donor.donor_name = "Ana";
  donor.donor_lastname = "Pérez";
  donor.donor_email = "ana@example.org";
  donor.donor_documentNumber = "12345678Z";
  api->requestCertificate(donor);
  if (!listener->wait()) {
    return 1;
  }
  std::cout << "certificate request " << listener->certificate << "\n";

  // The order was cancelled: so is the donation.
  api->cancelDonation(donationId);
  if (!listener->wait()) {
    return 1;
  }
  std::cout << "donation " << listener->donation->id << " cancelled\n";
  return 0;
}
