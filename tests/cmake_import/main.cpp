// SPDX-License-Identifier: Apache-2.0
#include <donivera/api/UrlManager.h>
#include <donivera/model/ResponseParser.h>
#include <donivera/sdk/DoniveraSDK.h>
#include <donivera/widget/WidgetBuilder.h>
#include <donivera/widget/Widget.h>
#include <iostream>

// Calls into the widget, parser and URL classes of the installed package, so linking needs their
// code; exit code 0 means one NGO was parsed with id n1.
int main() {
  auto widget = donivera::WidgetBuilder().amount(5).build();
  auto ngos = donivera::ResponseParser().parseNGOs(R"([{"id":"n1"}])");
  std::cout << *widget << "\n" << donivera::UrlManager().addDonationUrl() << "\n";
  return ngos.size() == 1 && ngos[0]->id == "n1" ? 0 : 1;
}
