// SPDX-License-Identifier: Apache-2.0
// API walkthrough: one blocking exchange per step against the configured API host (the sandbox in
// scripts/demo): list NGOs and campaigns, donate, request a certificate, cancel, and read an
// error back. Settings come from the environment (DONIVERA_SANDBOX_API_HOST, DONIVERA_CA_FILE,
// DONIVERA_RESOURCE_DIR), as donivera-sandbox prints them.
#include "donivera/api/Donation.h"
#include "donivera/api/DonorInfo.h"
#include "donivera/api/JSONParser.h"
#include "donivera/api/RestApi.h"
#include "donivera/api/UrlManager.h"
#include "donivera/model/CampaignStatus.h"
#include "donivera/model/ResponseParser.h"
#include "donivera/core/Diagnostics.h"
#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/core/Settings.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

namespace {

using donivera::RequestType;
using donivera::RestApi;

// Drives the library through a chain of requests in which each answer supplies what the next
// needs: the first NGO's id selects the campaigns, the first active campaign receives the
// donation, and the donation's id serves the certificate and both cancels. An address from `urls`
// goes to `RestApi`, `succeeded` checks the status, and only then does `parser` read the body as a
// result. A step that cannot go on ends the run with exit code 1, while the last step counts as
// passed only when the server refuses it.
const donivera::UrlManager urls;
const donivera::ResponseParser parser;

// Answers that are not 200 or 201 arrive as an error document; show what the server said.
bool succeeded(const std::shared_ptr<donivera::JsonResponse>& response) {
  auto status = response->getStatus();
  if (status == 200 || status == 201) {
    return true;
  }
  auto error = parser.parseError(response->getBody());
  std::cout << "  -> error " << error->code << " (" << error->type << "): " << error->message
            << "\n";
  for (const auto& field : error->fields) {
    std::cout << "     " << field->field << ": " << field->description << "\n";
  }
  return false;
}

} // namespace

int main() {
  // The library's console lines (request banners, campaign-list addresses), set off from ours.
  donivera::setDiagnosticsSink([](std::string_view text) {
    // Prefixes each line of the text. For "a\nb" the first pass prints "a" and moves `start` to 2,
    // the second prints "b" and moves it to 4, past the size of 3. Because of `<=`, an empty text
    // still prints one bare prefix.
    for (std::size_t start = 0, end; start <= text.size(); start = end + 1) {
      // With no newline left, `find` returns `npos`, the largest value, and `min` turns that into
      // the end of the text.
      end = std::min(text.find('\n', start), text.size());
      std::cout << "  | " << text.substr(start, end - start) << "\n";
    }
  });

  auto& sdk = donivera::DoniveraSDK::sharedInstance();
  // Comes after the sink is installed, so console lines written during set-up are prefixed too.
  if (!sdk.initSdk(false)) {
    std::cerr << "api_walkthrough: no usable ApiKeys.plist in " << donivera::Settings::resourceDir()
              << "\n";
    return 1;
  }
  std::cout << "Sandbox API host " << donivera::Settings::sandboxApiHost() << ", widget id "
            << sdk.getWidgetId() << "\n\n";

  std::cout << "1. The first NGOs\n";
  auto ngoAnswer = RestApi::getJson(urls.getNGOsUrl(0, 3), RequestType::GET_NGOS);
  // The status is checked before parsing because an error document has a different shape from the
  // expected answer.
  if (!succeeded(ngoAnswer)) {
    return 1;
  }
  auto ngos = parser.parseNGOs(ngoAnswer->getBody());
  for (const auto& ngo : ngos) {
    // `count` looks the key up without adding it, as `operator[]` would on a map.
    std::cout << "  " << ngo->id << "  " << ngo->name << "  (" << ngo->mediaList.size()
              << " images, logo " << (ngo->logos.count("original") ? "yes" : "no") << ")\n";
  }
  // Step 2 reads `ngos[0]`, which does not exist in an empty list.
  if (ngos.empty()) {
    std::cerr << "api_walkthrough: the server lists no NGO\n";
    return 1;
  }

  std::cout << "\n2. Campaigns of " << ngos[0]->name << "\n";
  auto campaignAnswer =
      RestApi::getJson(urls.getCampaignsUrl(ngos[0]->id, 0, 5), RequestType::GET_CAMPAIGNS);
  if (!succeeded(campaignAnswer)) {
    return 1;
  }
  // Shares ownership of the campaign, so it stays valid after the loop, where the parsed list has
  // no name to reach it by.
  std::shared_ptr<donivera::Campaign> chosen;
  for (const auto& campaign : parser.parseCampaigns(campaignAnswer->getBody())) {
    // A campaign may come without a status; it is listed with "?" and is never chosen, since an
    // absent status does not equal `active`.
    auto status = campaign->status ? std::string(donivera::toText(*campaign->status)) : "?";
    std::cout << "  " << campaign->id << "  [" << status << "]  " << campaign->texts->name << "  "
              << campaign->counters->donors << " donors, " << campaign->counters->donated << " "
              << campaign->currency << "\n";
    // Keeps the first active campaign and does not break, so the remaining ones are still printed.
    if (!chosen && campaign->status == donivera::CampaignStatus::active) {
      chosen = campaign;
    }
  }
  if (!chosen) {
    std::cerr << "api_walkthrough: no active campaign to donate to\n";
    return 1;
  }

  std::cout << "\n3. Donate 500 " << chosen->currency << " to " << chosen->id << "\n";
  // The currency is taken from the campaign, so the 500 is given in the currency the campaign
  // counts in.
  donivera::Donation donation(chosen->id, chosen->currency, "demo-order-1001", 500);
  auto donationAnswer = RestApi::postJson(
      urls.addDonationUrl(), donivera::JSONParser().toJson(donation), RequestType::ADD_DONATION);
  if (!succeeded(donationAnswer)) {
    return 1;
  }
  // The id in this answer is used by every later step, including the repeated cancel.
  auto added = parser.parseDonationResponse(donationAnswer->getBody());
  std::cout << "  donation " << added->id << " for order " << added->order_code << ": "
            << added->amount << " " << added->currency << "; campaign now at "
            << added->campaign_counters->total_donated << " of " << added->campaign_counters->target
            << "\n";

  std::cout << "\n4. Request the donor's tax certificate\n";
  donivera::DonorInfo donor;
  donor.donation_id = added->id;
  donor.donor_name = "Ana María";
  // The quotes and accented letters put the JSON writer to work: an unescaped quote would end the
  // string early and spoil the body.
  donor.donor_lastname = "López \"Ani\"";
  donor.donor_email = "ana@example.com";
  donor.donor_documentNumber = "12345678Z";
  donor.donor_city = "Zaragoza";
  auto certificateAnswer =
      RestApi::postJson(urls.requestCertificateUrl(), donivera::JSONParser().toJson(donor),
                        RequestType::REQUEST_CERTIFICATE);
  if (!succeeded(certificateAnswer)) {
    return 1;
  }
  std::cout << "  certificate request "
            << parser.parseCertificateResponse(certificateAnswer->getBody()) << "\n";

  std::cout << "\n5. Cancel the donation\n";
  // The id travels in the address, so the request takes no JSON body.
  auto cancelAnswer =
      RestApi::deleteJson(urls.cancelDonationUrl(added->id), RequestType::CANCEL_DONATION);
  if (!succeeded(cancelAnswer)) {
    return 1;
  }
  // Read with the same parser as the donation answer; the total printed next can be compared with
  // the one from step 3.
  auto cancelled = parser.parseDonationResponse(cancelAnswer->getBody());
  std::cout << "  cancelled " << cancelled->id << "; campaign back at "
            << cancelled->campaign_counters->total_donated << "\n";

  std::cout << "\n6. Cancel it again: the server refuses, and the error reads back whole\n";
  auto again = RestApi::deleteJson(urls.cancelDonationUrl(added->id), RequestType::CANCEL_DONATION);
  // The test is reversed here: a refusal is the wanted outcome, and calling `succeeded` is also
  // what prints the server's error.
  if (succeeded(again)) {
    std::cerr << "api_walkthrough: a second cancel was accepted\n";
    return 1;
  }
  std::cout << "\nDone.\n";
  // Takes the prefixing sink off again once the last request is done.
  donivera::setDiagnosticsSink(nullptr);
  return 0;
}
