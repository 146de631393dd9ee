// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/ScriptValue.h"

#include <cmath>

namespace donivera::platform {

// Builds tagged values: each factory sets the kind and the one field that belongs to it, leaving
// the others at their defaults, so the kind tells which field to read. Numbers of unknown form go
// through a chooser between integer and fraction.
ScriptValue ScriptValue::text(std::string value) {
  ScriptValue v;
  v.kind_ = Kind::Text;
  v.text_ = std::move(value);
  return v;
}

ScriptValue ScriptValue::integer(std::int64_t value) {
  ScriptValue v;
  v.kind_ = Kind::Integer;
  v.integer_ = value;
  return v;
}

ScriptValue ScriptValue::fraction(double value) {
  ScriptValue v;
  v.kind_ = Kind::Fraction;
  v.fraction_ = value;
  return v;
}

ScriptValue ScriptValue::number(double value) {
  // 2^63 is exact as a double; anything from there up no longer fits.
  constexpr double kLimit = 9223372036854775808.0;
  // The range test must come before the cast, which is undefined for values that do not fit. 3.0
  // becomes the integer 3; 2.5, NaN and 1e19 stay fractions.
  if (std::isfinite(value) && std::trunc(value) == value && value >= -kLimit && value < kLimit) {
    return integer(static_cast<std::int64_t>(value));
  }
  return fraction(value);
}

ScriptValue ScriptValue::boolean(bool value) {
  ScriptValue v;
  v.kind_ = Kind::Boolean;
  v.boolean_ = value;
  return v;
}

ScriptValue ScriptValue::dictionary(Entries entries) {
  ScriptValue v;
  v.kind_ = Kind::Dictionary;
  v.entries_ = std::move(entries);
  return v;
}

ScriptValue ScriptValue::list(Items items) {
  ScriptValue v;
  v.kind_ = Kind::List;
  v.items_ = std::move(items);
  return v;
}

// The result points into this value's own entries, so it must not outlive them.
const ScriptValue* ScriptValue::find(std::string_view key) const {
  if (kind_ != Kind::Dictionary) {
    return nullptr;
  }
  for (const auto& [k, value] : entries_) {
    if (k == key) {
      return &value;
    }
  }
  return nullptr;
}

} // namespace donivera::platform
