// SPDX-License-Identifier: Apache-2.0
// Quickstart: initialise the SDK from the key file next to this program, describe a widget and
// print the addresses the SDK would use in both environments.
#include "donivera/api/UrlManager.h"
#include "donivera/core/Diagnostics.h"
#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/sdk/Environment.h"
#include "donivera/core/Settings.h"
#include "donivera/widget/Widget.h"
#include "donivera/widget/WidgetBuilder.h"

#include <cstdio>
#include <iostream>

namespace {

void printAddresses(const donivera::UrlManager& urls) {
  std::cout << "  GET_NGOS             " << urls.getNGOsUrl(0, 20) << "\n";
  // getCampaignsUrl also writes its address as a console line of the library.
  auto campaigns = urls.getCampaignsUrl("ngo-1", -1, 10);
  std::cout << "  GET_CAMPAIGNS        " << campaigns << "\n";
  std::cout << "  CAMPAIGN_DETAILS     " << urls.campaignDetailsUrl("ngo-1", "camp-7") << "\n";
  std::cout << "  ADD_DONATION         " << urls.addDonationUrl() << "\n";
  std::cout << "  CANCEL_DONATION      " << urls.cancelDonationUrl("don-9") << "\n";
  std::cout << "  REQUEST_CERTIFICATE  " << urls.requestCertificateUrl() << "\n";
}

} // namespace

int main() {
  auto& sdk = donivera::DoniveraSDK::sharedInstance();
  std::cout << "Key file folder: " << donivera::Settings::resourceDir() << "\n";
  if (!sdk.initSdk(false)) {
    std::cerr << "quickstart: could not read API_KEY and WIDGET_ID from ApiKeys.plist in "
              << donivera::Settings::resourceDir() << "\n";
    return 1;
  }
  std::cout << "Initialised in " << donivera::getStringMode() << " mode, widget id "
            << sdk.getWidgetId() << "\n\n";

  donivera::WidgetBuilder builder;
  builder.amount(250)
      .currency("EUR")
      .lang("ENG")
      .orderCode("order-1001")
      .name("Ana María")
      .surname("López & Co")
      .mail("ana@example.com");
  auto widget = builder.build();
  std::cout << *widget << "\n";
  std::cout << "  first page:        " << widget->step1url() << "\n";
  std::cout << "  confirmation page: " << widget->step2url() << "\n\n";

  donivera::UrlManager urls;
  // The library's console lines, indented to sit inside this listing.
  donivera::setDiagnosticsSink(
      [](std::string_view line) { std::cout << "  (console) " << line << "\n"; });
  for (bool production : {false, true}) {
    sdk.setProductionMode(production);
    std::cout << "API addresses in " << donivera::getStringMode() << " mode:\n";
    printAddresses(urls);
    std::cout << "\n";
  }
  donivera::setDiagnosticsSink(nullptr);
  return 0;
}
