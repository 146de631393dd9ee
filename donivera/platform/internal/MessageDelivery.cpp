// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/internal/MessageDelivery.h"

#include "donivera/core/Diagnostics.h"
#include "donivera/platform/ScriptMessageHandler.h"

namespace donivera::platform::internal {

// Runs the handler's callback through runReportingFailure, passing the channel name along for the
// failure text. The callback holds its arguments by reference, so they must outlive its run.
void deliverMessage(ScriptMessageHandler& handler, UserContentController& controller,
                    const ScriptMessage& message) {
  runReportingFailure({"Script message handler failed on ", message.name},
                      [&] { handler.userContentController(controller, message); });
}

} // namespace donivera::platform::internal
