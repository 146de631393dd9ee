// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// How the lenient reader turns numbers and number-like strings into our integer and float
// targets, and numbers into text. Kept apart from the JSON backend so that any backend reads
// numbers the same way.
namespace donivera::platform::internal {

/// A double into a signed integer type: fraction dropped toward zero, saturating at the type's
/// limits, NaN as 0.
template <class T> T saturatingCast(double value) noexcept {
  static_assert(std::numeric_limits<T>::is_signed && std::numeric_limits<T>::is_integer);
  // -min is a power of two, so it converts to double exactly; max does not.
  constexpr double kUpper = -static_cast<double>(std::numeric_limits<T>::min());
  if (value != value) {
    return 0;
  }
  if (value >= kUpper) {
    return std::numeric_limits<T>::max();
  }
  if (value < -kUpper) {
    return std::numeric_limits<T>::min();
  }
  return static_cast<T>(value);
}

/// A double into a float: nearest float, saturating at the largest finite float of its sign.
float saturatingFloat(double value) noexcept;

/// The leading decimal number of `text`, the way strtod would find it (leading white space, an
/// optional sign, digits with an optional fraction and exponent), but locale-independent and
/// decimal only: no hexadecimal, no inf or nan. 0 when the text does not start with a number.
std::int64_t leadingInt64(std::string_view text) noexcept;
float leadingFloat(std::string_view text) noexcept;

/// Shortest texts that read back to the same value: 12 as "12", 2.5 as "2.5", 1e21 as "1e+21".
std::string numberText(std::int64_t value);
std::string numberText(std::uint64_t value);
std::string numberText(double value);

/// A copy of `json` in which every number token beyond what a 64-bit integer or a double holds
/// is written as a double that parses (saturated at the largest double of its sign); nullopt
/// when there is no such token. Strings are left alone.
std::optional<std::string> tameHugeNumbers(std::string_view json);

} // namespace donivera::platform::internal
