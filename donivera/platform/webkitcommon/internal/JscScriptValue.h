// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/ScriptValue.h"

#include <jsc/jsc.h>
#include <optional>

namespace donivera::platform::internal {

/// Our value for a JavaScript one; nullopt when it is over the message budget. An object or
/// array met a second time (a cycle, or a part shared by two places) reads as null there, and so
/// does nesting deeper than a page would ever post. The cost is bounded by the budget, not by
/// what the page sent.
std::optional<ScriptValue> scriptValueFromJsc(JSCValue* value);

} // namespace donivera::platform::internal
