// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/ScriptValue.h"

#include <nlohmann/json.hpp>

namespace donivera::testing {

/// The JSON a page would post to arrive as `v`: what the browser tests evaluate in a real page.
inline nlohmann::json toJson(const platform::ScriptValue& v) {
  using platform::ScriptValue;
  switch (v.kind()) {
  case ScriptValue::Kind::Text:
    return v.asText();
  case ScriptValue::Kind::Integer:
    return v.asInteger();
  case ScriptValue::Kind::Fraction:
    return v.asFraction();
  case ScriptValue::Kind::Boolean:
    return v.asBoolean();
  case ScriptValue::Kind::List: {
    auto out = nlohmann::json::array();
    for (const auto& item : v.items()) {
      out.push_back(toJson(item));
    }
    return out;
  }
  case ScriptValue::Kind::Dictionary: {
    auto out = nlohmann::json::object();
    for (const auto& [key, value] : v.entries()) {
      out[key] = toJson(value);
    }
    return out;
  }
  case ScriptValue::Kind::Null:
    break;
  }
  return nullptr;
}

} // namespace donivera::testing
