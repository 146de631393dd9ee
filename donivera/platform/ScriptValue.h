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
  /// What kind of value a page posted.
  enum class Kind { Null, Text, Integer, Fraction, Boolean, Dictionary, List };
  /// A dictionary's key and value pairs, in the order the page gave them.
  using Entries = std::vector<std::pair<std::string, ScriptValue>>;
  /// A list's values, in order.
  using Items = std::vector<ScriptValue>;

  /// A null value.
  ScriptValue() = default;

  /// A text.
  static ScriptValue text(std::string value);
  /// A whole number within 64 bits.
  static ScriptValue integer(std::int64_t value);
  /// A number that is not a whole number within 64 bits (a fraction, an infinity, NaN, 1e30).
  static ScriptValue fraction(double value);
  /// A JavaScript number: a whole number within 64 bits becomes an integer, anything else a
  /// fraction.
  static ScriptValue number(double value);
  /// A boolean.
  static ScriptValue boolean(bool value);
  /// A dictionary with these entries (a repeated key is kept; `find` sees the first).
  static ScriptValue dictionary(Entries entries);
  /// A list of these items.
  static ScriptValue list(Items items);

  /// What kind of value this is.
  Kind kind() const { return kind_; }
  /// Whether this is null.
  bool isNull() const { return kind_ == Kind::Null; }

  /// The text when this is a text; empty otherwise. The readers below likewise give their
  /// kind's value, or a default for another kind.
  const std::string& asText() const { return text_; }
  /// The whole number; 0 for another kind.
  std::int64_t asInteger() const { return integer_; }
  /// The number that is not a whole one; 0 for another kind.
  double asFraction() const { return fraction_; }
  /// The boolean; false for another kind.
  bool asBoolean() const { return boolean_; }
  /// The entries of a dictionary; none for another kind.
  const Entries& entries() const { return entries_; }
  /// The items of a list; none for another kind.
  const Items& items() const { return items_; }

  /// The first entry under `key` in a dictionary; null for a missing key or another kind.
  const ScriptValue* find(std::string_view key) const;

  /// Equal when kind and content are, entry order included.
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
