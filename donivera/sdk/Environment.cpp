// SPDX-License-Identifier: Apache-2.0
#include "donivera/sdk/Environment.h"

#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/core/Settings.h"

namespace donivera {

// Builds the widget page addresses and the environment name afresh at each call, keeping no copy,
// so a changed host setting or mode shows in the next string returned.
std::string INITIAL_URL() {
  return "https://" + Settings::widgetHost() + "/widget/sdk/initial.html";
}

std::string CONFIRM_URL() {
  return "https://" + Settings::widgetHost() + "/widget/sdk/confirm.html";
}

std::string getStringMode() {
  return std::string(DoniveraSDK::sharedInstance().productionMode() ? PRODUCTION_MODE
                                                                    : SANDBOX_MODE);
}

} // namespace donivera
