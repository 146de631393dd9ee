// SPDX-License-Identifier: Apache-2.0
#include "Money.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace donivera::cli {
namespace {

// The rows cover two, zero, three and four digits, padding with zeros, the sign, and the smallest
// 64-bit value, whose magnitude does not fit in a signed integer.
TEST(Money, TheDecimalPointGoesWhereTheCurrencysMinorUnitSays) {
  struct Case {
    std::int64_t minor;
    const char* currency;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{
           {500, "EUR", "5.00 EUR"},
           {5, "EUR", "0.05 EUR"},
           {0, "EUR", "0.00 EUR"},
           {-250, "EUR", "-2.50 EUR"},
           {500, "JPY", "500 JPY"},
           {500, "KWD", "0.500 KWD"},
           {1234567, "KWD", "1234.567 KWD"},
           {12345, "CLF", "1.2345 CLF"},
           {500, "ZZZ", "5.00 ZZZ"}, // a code we do not list has cents
           {std::numeric_limits<std::int64_t>::min(), "EUR", "-92233720368547758.08 EUR"},
           // No currency to go by: the figure as the API sent it.
           {500, "", "500"},
           {500, "eur", "500"},
           {500, "EURO", "500"},
       }) {
    EXPECT_EQ(Money::text(c.minor, c.currency), c.text) << c.minor << " " << c.currency;
  }
}

TEST(Money, FloatingFiguresRoundToAMinorUnit) {
  EXPECT_EQ(Money::text(623950.0, "EUR"), "6239.50 EUR");
  // 523.5 is exact in binary, so this is a true half and shows rounding away from zero.
  EXPECT_EQ(Money::text(523.5, "EUR"), "5.24 EUR");
  // The value is an integer once rounded, and integers have no negative zero, so no "-0" appears.
  EXPECT_EQ(Money::text(-0.4, "JPY"), "0 JPY");
  // This and the next figure cannot become a 64-bit integer, so they come out without a currency.
  EXPECT_EQ(Money::text(std::nan(""), "EUR"), "nan");
  EXPECT_EQ(Money::text(1e300, "EUR"), "1e+300");
}

} // namespace
} // namespace donivera::cli
