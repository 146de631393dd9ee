// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/ScriptMessage.h"

namespace donivera::platform {
class ScriptMessageHandler;
class UserContentController;
} // namespace donivera::platform

namespace donivera::platform::internal {

/// Hands `message` to `handler`. What the handler throws is written on the console and goes no
/// further: a backend calls this from the toolkit's C frames, which an exception must not cross.
void deliverMessage(ScriptMessageHandler& handler, UserContentController& controller,
                    const ScriptMessage& message);

} // namespace donivera::platform::internal
