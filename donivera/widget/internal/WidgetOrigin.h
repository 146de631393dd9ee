// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string_view>

namespace donivera::internal {

/// Whether `address` is an https address on `widgetHost` (host[:port], as the setting holds it).
/// Host names compare without case; no port and 443 are the same. An address with user
/// information before the host never matches.
bool isOnWidgetHost(std::string_view address, std::string_view widgetHost);

} // namespace donivera::internal
