// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/ScriptValue.h"

#include <QJsonValue>
#include <QString>
#include <optional>

namespace donivera::platform::internal {

/// Our value for a JSON one. Every JSON number is a JavaScript number: a whole one within 64 bits
/// becomes an integer, any other a fraction. Nesting past what a page would post reads as null.
ScriptValue scriptValueFromJson(const QJsonValue& value);

/// The value `json` (`[value]`, as a page's channel sends it) holds; nullopt when that is not
/// JSON of that form or is past the message budget.
std::optional<ScriptValue> scriptValueFromPost(const QString& json);

} // namespace donivera::platform::internal
