// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace donivera::cli {

/// Sums as a person reads them. The API counts money in the currency's smallest unit; the
/// currency's ISO 4217 exponent says where the decimal point goes (EUR 2, JPY 0, KWD 3).
class Money {
public:
  /// Digits after the decimal point for a currency code; 2 for a code we do not list, none for
  /// text that is no currency code.
  static std::optional<int> exponent(const std::string& currency);

  /// "5.00 EUR" for 500 EUR, "500 JPY" for 500 JPY, "0.500 KWD" for 500 KWD; the bare number
  /// when `currency` is no currency code.
  static std::string text(std::int64_t minorUnits, const std::string& currency);

  /// The same for a figure the API sends as a floating-point number, rounded to a minor unit.
  static std::string text(double minorUnits, const std::string& currency);
};

} // namespace donivera::cli
