// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/core/Settings.h"

#include <string>

namespace donivera::testing {

/// Points the library at a test server: sandbox mode, requests to `host` (host:port), `caFile`
/// trusted, and `key` sent. Settings::reset() undoes all but the mode and the key.
inline void pointLibraryAt(const std::string& host, const std::string& caFile,
                           const std::string& key) {
  Settings::setSandboxApiHost(host);
  Settings::setCaFile(caFile);
  DoniveraSDK::sharedInstance().setProductionMode(false);
  DoniveraSDK::sharedInstance().setKEY(key);
}

} // namespace donivera::testing
