// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/json/internal/NumberReading.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <system_error>

namespace donivera::platform::internal {
namespace {

// Turns decimal text into integers and floats that saturate instead of failing, and numbers back
// into short text. Reading runs in two steps: scanDecimal splits the text into a DecimalToken of
// views, then parseInt64 or parseFloating rebuilds a canonical string from it for std::from_chars.
// When from_chars reports a value out of range, overflows decides between the largest value and
// zero. tameHugeNumbers reuses the same scanner over a whole JSON text and rewrites just the
// number tokens that are too large. The views point into the scanned text, so a token must not
// outlive it.
struct DecimalToken {
  bool negative = false;
  std::string_view intDigits;
  std::string_view fracDigits;
  std::string_view expDigits; // without its sign
  bool expNegative = false;
  bool hasFraction = false; // a '.' was seen
  bool hasExponent = false;
  std::size_t length = 0; // characters consumed from the start of the text
  // Decided by the form, not the value: "5." and "1e3" both count as non-integral and take the
  // floating-point route.
  bool integral() const { return !hasFraction && !hasExponent; }
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leaves pos on the first character that is not a digit. An empty result means pos did not move,
// which the callers use to detect a missing part.
std::string_view digitsAt(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < text.size() && isDigit(text[pos])) {
    ++pos;
  }
  return text.substr(start, pos - start);
}

// strtod's decimal grammar: [space][sign](digits[.digits]|.digits)[(e|E)[sign]digits].
std::optional<DecimalToken> scanDecimal(std::string_view text, bool skipSpace) {
  DecimalToken token;
  std::size_t pos = 0;
  // Skipped space counts towards token.length, so a caller that needs the length of the number
  // alone passes false.
  if (skipSpace) {
    while (pos < text.size() && isSpace(text[pos])) {
      ++pos;
    }
  }
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    token.negative = text[pos] == '-';
    ++pos;
  }
  token.intDigits = digitsAt(text, pos);
  if (pos < text.size() && text[pos] == '.') {
    // The dot is consumed only with a digit on at least one side: "5." and ".5" are numbers, while
    // "." leaves pos alone and is rejected below.
    std::size_t afterDot = pos + 1;
    token.fracDigits = digitsAt(text, afterDot);
    if (!token.intDigits.empty() || !token.fracDigits.empty()) {
      token.hasFraction = true;
      pos = afterDot;
    }
  }
  if (token.intDigits.empty() && token.fracDigits.empty()) {
    return std::nullopt;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t expPos = pos + 1;
    bool expNegative = false;
    if (expPos < text.size() && (text[expPos] == '+' || text[expPos] == '-')) {
      expNegative = text[expPos] == '-';
      ++expPos;
    }
    const auto expDigits = digitsAt(text, expPos);
    // "1e" and "1e+" end before the 'e', as with strtod.
    if (!expDigits.empty()) {
      token.hasExponent = true;
      token.expNegative = expNegative;
      token.expDigits = expDigits;
      pos = expPos;
    }
  }
  token.length = pos;
  return token;
}

// Whether a token whose value a double cannot hold is too large (rather than too small): the
// decimal position of its first significant digit, shifted by the exponent, is positive.
bool overflows(const DecimalToken& token) {
  // The position is that of the first nonzero digit relative to the point: "123" gives 3, "0.001"
  // gives -2. So "1e400" yields 1 + 400, which is positive and too large, while "0.001e-400"
  // yields -2 - 400, which is too small.
  long long position = 0;
  const auto firstInt = token.intDigits.find_first_not_of('0');
  if (firstInt != std::string_view::npos) {
    position = static_cast<long long>(token.intDigits.size() - firstInt);
  } else {
    const auto firstFrac = token.fracDigits.find_first_not_of('0');
    if (firstFrac == std::string_view::npos) {
      return false; // zero
    }
    position = -static_cast<long long>(firstFrac);
  }
  long long exponent = 0;
  for (char c : token.expDigits) {
    exponent = exponent * 10 + (c - '0');
    // Stopping here also keeps the accumulation from overflowing long long on an exponent of
    // arbitrary length.
    if (exponent > 1'000'000'000LL) {
      break; // far beyond any double either way
    }
  }
  return (token.expNegative ? position - exponent : position + exponent) > 0;
}

// The token in the one form std::from_chars reads: [-]digits[.digits][e[-]digits].
std::string normalised(const DecimalToken& token) {
  std::string out;
  out.reserve(token.intDigits.size() + token.fracDigits.size() + token.expDigits.size() + 4);
  if (token.negative) {
    out += '-';
  }
  // from_chars takes no leading '+', so the sign is written only when negative. ".5" becomes "0.5"
  // and "+5." becomes "5".
  out += token.intDigits.empty() ? std::string_view("0") : token.intDigits;
  if (!token.fracDigits.empty()) {
    out += '.';
    out += token.fracDigits;
  }
  if (token.hasExponent) {
    out += 'e';
    if (token.expNegative) {
      out += '-';
    }
    out += token.expDigits;
  }
  return out;
}

template <class F> F parseFloating(const DecimalToken& token) {
  const std::string text = normalised(token);
  F value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports the same error for too large and too small and leaves value unmodified, so
  // the token itself has to tell which it was. As a float, "1e39" becomes the largest finite float
  // and "1e-60" becomes 0.
  if (result.ec == std::errc::result_out_of_range) {
    const F magnitude = overflows(token) ? std::numeric_limits<F>::max() : F(0);
    return token.negative ? -magnitude : magnitude;
  }
  return result.ec == std::errc() ? value : F(0);
}

std::int64_t parseInt64(const DecimalToken& token) {
  // "12.9" goes through double and is cut to 12; "1e30" saturates at the int64 maximum. Plain
  // digits skip this route because a double cannot hold every 64-bit integer exactly.
  if (!token.integral()) {
    return saturatingCast<std::int64_t>(parseFloating<double>(token));
  }
  const std::string text = normalised(token);
  std::int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    return token.negative ? std::numeric_limits<std::int64_t>::min()
                          : std::numeric_limits<std::int64_t>::max();
  }
  return value;
}

template <class T> std::string toText(T value) {
  // 32 characters are enough for both uses: a 64-bit integer needs at most 20 and the shortest
  // form of a double at most 24.
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

// Whether simdjson would refuse this well-formed JSON number token as out of range.
bool refusedAsHuge(const DecimalToken& token, std::string_view raw) {
  if (token.integral()) {
    // Negative integers are measured against int64 and the others against uint64, so
    // 18446744073709551615 still passes and 18446744073709551616 does not.
    if (token.negative) {
      std::int64_t v = 0;
      return std::from_chars(raw.data(), raw.data() + raw.size(), v).ec ==
             std::errc::result_out_of_range;
    }
    std::uint64_t v = 0;
    return std::from_chars(raw.data(), raw.data() + raw.size(), v).ec ==
           std::errc::result_out_of_range;
  }
  // An underflow such as 1e-400 is also out of range for from_chars; the overflows check keeps it
  // from being counted as huge.
  double v = 0;
  const std::string text = normalised(token);
  return std::from_chars(text.data(), text.data() + text.size(), v).ec ==
             std::errc::result_out_of_range &&
         overflows(token);
}

// JSON's own number grammar, stricter than strtod's: no '+', no leading zeros, digits around '.'.
bool isJsonNumber(const DecimalToken& token, std::string_view raw) {
  if (raw.empty() || raw[0] == '+' || token.intDigits.empty()) {
    return false;
  }
  if (token.intDigits.size() > 1 && token.intDigits[0] == '0') {
    return false;
  }
  if (token.hasFraction && token.fracDigits.empty()) {
    return false;
  }
  return true;
}

} // namespace

float saturatingFloat(double value) noexcept {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Only NaN differs from itself. It must be caught here, since both comparisons below are false
  // for it.
  if (value != value) {
    return 0.0F;
  }
  // Converting a double beyond the float range is undefined behaviour in C++, so both limits are
  // checked before the cast. Infinities end up at the limits too.
  if (value > kMax) {
    return std::numeric_limits<float>::max();
  }
  if (value < -kMax) {
    return -std::numeric_limits<float>::max();
  }
  return static_cast<float>(value);
}

std::int64_t leadingInt64(std::string_view text) noexcept {
  try {
    const auto token = scanDecimal(text, true);
    return token ? parseInt64(*token) : 0;
  } catch (...) { // only allocation can fail here
    return 0;
  }
}

float leadingFloat(std::string_view text) noexcept {
  try {
    const auto token = scanDecimal(text, true);
    return token ? parseFloating<float>(*token) : 0.0F;
  } catch (...) {
    return 0.0F;
  }
}

std::string numberText(std::int64_t value) {
  return toText(value);
}
std::string numberText(std::uint64_t value) {
  return toText(value);
}
std::string numberText(double value) {
  // Zero reads as "0" whatever its sign: "-0" is no text anyone wants for a count or an amount.
  return value == 0.0 ? std::string("0") : toText(value);
}

std::optional<std::string> tameHugeNumbers(std::string_view json) {
  std::string out;
  bool changed = false;
  std::size_t copied = 0; // json[0, copied) is already in out
  std::size_t pos = 0;
  while (pos < json.size()) {
    const char c = json[pos];
    // Strings are stepped over whole so that digits inside them are never taken for numbers. A
    // backslash skips the next character as well, so an escaped quote does not end the string. An
    // unterminated string just runs pos past the end, which stops the outer loop.
    if (c == '"') {
      ++pos;
      while (pos < json.size() && json[pos] != '"') {
        pos += json[pos] == '\\' ? 2 : 1;
      }
      ++pos;
      continue;
    }
    if (c != '-' && !isDigit(c)) {
      ++pos;
      continue;
    }
    const auto token = scanDecimal(json.substr(pos), false);
    // A lone '-' gives no token; the length of 1 keeps the loop moving.
    const std::size_t length = token ? token->length : 1;
    const std::string_view raw = json.substr(pos, length);
    // The grammar check comes first because refusedAsHuge hands raw straight to from_chars. Tokens
    // that are not valid JSON, such as 01, stay as they are.
    if (token && isJsonNumber(*token, raw) && refusedAsHuge(*token, raw)) {
      double value = parseFloating<double>(*token);
      std::array<char, 40> buffer{};
      // Scientific, so that simdjson takes it as a double and not as another huge integer.
      const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                        std::chars_format::scientific);
      // Copies the untouched stretch since the last replacement, then the new number. In [1,1e400]
      // this appends "[1," and then 1.7976931348623157e+308, leaving "]" for the final append.
      out.append(json.substr(copied, pos - copied));
      out.append(buffer.data(), result.ptr);
      copied = pos + length;
      changed = true;
    }
    // Moves past the whole token, so its fraction or exponent digits are not scanned again as a
    // number of their own.
    pos += length;
  }
  if (!changed) {
    return std::nullopt;
  }
  out.append(json.substr(copied));
  return out;
}

} // namespace donivera::platform::internal
