// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace donivera::platform {

/// A value a page posted: text, number, boolean, dictionary with text keys, list, or null.
/// Whole numbers that fit 64 bits are kept apart from the others, so that a reader never has to
/// guess whether 150 and 150.5 are the same kind.
class ScriptValue {
public:
  enum class Kind { Null, Text, Integer, Fraction, Boolean, Dictionary, List };
  using Entries = std::vector<std::pair<std::string, ScriptValue>>;
  using Items = std::vector<ScriptValue>;

  ScriptValue() = default; // null

  static ScriptValue text(std::string value);
  static ScriptValue integer(std::int64_t value);
  /// A number that is not a whole number within 64 bits (a fraction, an infinity, NaN, 1e30).
  static ScriptValue fraction(double value);
  /// A JavaScript number: a whole number within 64 bits becomes an integer, anything else a
  /// fraction.
  static ScriptValue number(double value);
  static ScriptValue boolean(bool value);
  static ScriptValue dictionary(Entries entries);
  static ScriptValue list(Items items);

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }

  /// The value when it is of that kind; a default otherwise.
  const std::string& asText() const { return text_; }
  std::int64_t asInteger() const { return integer_; }
  double asFraction() const { return fraction_; }
  bool asBoolean() const { return boolean_; }
  const Entries& entries() const { return entries_; }
  const Items& items() const { return items_; }

  /// The first entry under `key` in a dictionary; null for a missing key or another kind.
  const ScriptValue* find(std::string_view key) const;

  friend bool operator==(const ScriptValue&, const ScriptValue&) = default;

private:
  Kind kind_ = Kind::Null;
  std::string text_;
  std::int64_t integer_ = 0;
  double fraction_ = 0;
  bool boolean_ = false;
  Entries entries_;
  Items items_;
};

} // namespace donivera::platform
