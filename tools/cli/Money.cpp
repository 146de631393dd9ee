// SPDX-License-Identifier: Apache-2.0
#include "Money.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace donivera::cli {

namespace {

struct Exponent {
  std::string_view code;
  int digits;
};

// The codes whose minor unit is not the cent; every other code has two digits.
constexpr std::array<Exponent, 26> kExceptions = {{
    {"BHD", 3}, {"BIF", 0}, {"CLF", 4}, {"CLP", 0}, {"DJF", 0}, {"GNF", 0}, {"IQD", 3},
    {"ISK", 0}, {"JOD", 3}, {"JPY", 0}, {"KMF", 0}, {"KRW", 0}, {"KWD", 3}, {"LYD", 3},
    {"OMR", 3}, {"PYG", 0}, {"RWF", 0}, {"TND", 3}, {"UGX", 0}, {"UYI", 0}, {"UYW", 4},
    {"VND", 0}, {"VUV", 0}, {"XAF", 0}, {"XOF", 0}, {"XPF", 0},
}};

// Checks the form only, so "ZZZ" passes while "eur" and "EURO" do not. Comparing with 'A' and 'Z'
// keeps the locale out of it.
bool isCode(const std::string& text) {
  return text.size() == 3 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

} // namespace

std::optional<int> Money::exponent(const std::string& currency) {
  if (!isCode(currency)) {
    return std::nullopt;
  }
  for (const auto& e : kExceptions) {
    if (e.code == currency) {
      return e.digits;
    }
  }
  return 2;
}

// Works on the digits as text, so no precision is lost: 5 EUR becomes "5", is padded to "005" and
// gets its point as "0.05".
std::string Money::text(std::int64_t minorUnits, const std::string& currency) {
  auto digits = exponent(currency);
  if (!digits) {
    return std::to_string(minorUnits);
  }
  // Unsigned, so that the most negative sum has a magnitude too.
  auto magnitude = minorUnits < 0 ? 0 - static_cast<std::uint64_t>(minorUnits)
                                  : static_cast<std::uint64_t>(minorUnits);
  std::string number = std::to_string(magnitude);
  if (*digits > 0) {
    auto width = static_cast<std::size_t>(*digits);
    // Leaves at least one digit before the point: 500 KWD has three digits and a width of three,
    // so one zero is added, giving "0.500".
    if (number.size() <= width) {
      number.insert(0, width + 1 - number.size(), '0');
    }
    number.insert(number.size() - width, ".");
  }
  return (minorUnits < 0 ? "-" : "") + number + " " + currency;
}

std::string Money::text(double minorUnits, const std::string& currency) {
  // The bound lies below 2^63 (about 9.22e18), so the rounded value fits in 64 bits. NaN and the
  // infinities are kept from llround as well.
  if (std::isfinite(minorUnits) && std::fabs(minorUnits) < 9e18) {
    // llround takes halves away from zero, so 523.5 becomes 524. The cast selects the integer
    // overload; without it the call could be ambiguous where int64_t is not long long.
    return text(static_cast<std::int64_t>(std::llround(minorUnits)), currency);
  }
  // Figures out of range are shown as %g writes them, without the currency.
  char raw[64];
  std::snprintf(raw, sizeof raw, "%g", minorUnits);
  return raw;
}

} // namespace donivera::cli
