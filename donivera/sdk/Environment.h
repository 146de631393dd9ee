// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

namespace donivera {

/// Environment name of the sandbox, sent to the widget pages.
inline constexpr std::string_view SANDBOX_MODE = "snd";
/// Environment name of production, sent to the widget pages.
inline constexpr std::string_view PRODUCTION_MODE = "prod";

/// Address of the widget's first page on the widget content host (no query, no trailing "/").
/// Read from the current widget host setting at each call.
std::string INITIAL_URL();
/// Address of the widget's confirmation page on the widget content host.
std::string CONFIRM_URL();

/// The name of the shared facade's current environment: PRODUCTION_MODE in production mode,
/// else SANDBOX_MODE. Reads the mode at each call; safe from any thread.
std::string getStringMode();

} // namespace donivera
