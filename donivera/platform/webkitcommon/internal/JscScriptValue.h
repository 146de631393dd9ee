// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/ScriptValue.h"

#include <jsc/jsc.h>

namespace donivera::platform::internal {

/// Our value for a JavaScript one. Nesting deeper than a page would ever post reads as null.
ScriptValue scriptValueFromJsc(JSCValue* value);

} // namespace donivera::platform::internal
