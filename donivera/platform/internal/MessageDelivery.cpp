// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/internal/MessageDelivery.h"

#include "donivera/core/Diagnostics.h"
#include "donivera/platform/ScriptMessageHandler.h"

#include <exception>
#include <string>

namespace donivera::platform::internal {

void deliverMessage(ScriptMessageHandler& handler, UserContentController& controller,
                    const ScriptMessage& message) {
  try {
    handler.userContentController(controller, message);
  } catch (const std::exception& e) {
    writeDiagnosticLine("Script message handler failed on " + message.name + ": " + e.what());
  } catch (...) {
    writeDiagnosticLine("Script message handler failed on " + message.name +
                        " with an unknown exception");
  }
}

} // namespace donivera::platform::internal
