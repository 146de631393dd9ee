// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/ScriptValue.h"

#include <string>
#include <string_view>

namespace donivera::platform::internal {

/// Whether `body` keeps within the budget of a script message (see ScriptMessage).
bool withinMessageBudget(const ScriptValue& body);

/// Writes the console line that says a message on `channel` was dropped for its size.
void reportOversizedMessage(std::string_view channel);

} // namespace donivera::platform::internal
