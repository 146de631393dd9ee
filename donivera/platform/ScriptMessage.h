// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/ScriptValue.h"

#include <string>

namespace donivera::platform {

/// One message a page posted with window.webkit.messageHandlers.<name>.postMessage(body).
struct ScriptMessage {
  /// The channel it was posted on.
  std::string name;
  /// What the page passed to postMessage.
  ScriptValue body;
};

} // namespace donivera::platform
