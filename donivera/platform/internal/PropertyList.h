// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace donivera::platform {

/// One value of a property-list dictionary: its type, and its text when it is a string.
struct PlistValue {
  enum class Type { String, Integer, Real, Boolean, Date, Data, Array, Dictionary, Other };
  Type type = Type::Other;
  std::string text;
};

using PlistDictionary = std::map<std::string, PlistValue>;

/// Reads property-list bytes, XML or binary, whose top level is a dictionary. Anything else (not a
/// property list, truncated, another top-level type, nested deeper than a key file ever is) gives
/// nullopt. Never throws.
std::optional<PlistDictionary> parsePlistDictionary(std::string_view bytes);

} // namespace donivera::platform
