// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/internal/PercentEncoding.h"

namespace donivera::platform {
namespace {

// Percent-encodes text for the different parts of a URL. One shared loop walks the bytes and asks
// a predicate which of them may stay, and each public function is that loop with its own
// predicate. The predicates build on one another, so widening a basic one widens what several
// encoders let through.
bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool isSubDelim(unsigned char c) {
  switch (c) {
  case '!':
  case '$':
  case '&':
  case '\'':
  case '(':
  case ')':
  case '*':
  case '+':
  case ',':
  case ';':
  case '=':
    return true;
  default:
    return false;
  }
}

bool isSegmentChar(unsigned char c) {
  return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@';
}

bool isPathChar(unsigned char c) {
  return isSegmentChar(c) || c == '/';
}

bool isQueryItemChar(unsigned char c) {
  // These three are legal in a query but separate items or stand for a space in form data, so
  // "a&b=c" becomes "a%26b%3Dc".
  return (isSegmentChar(c) || c == '/' || c == '?') && c != '&' && c != '=' && c != '+';
}

bool isQueryAllowedChar(unsigned char c) {
  return isSegmentChar(c) || c == '/' || c == '?';
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool isHostChar(unsigned char c) {
  return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '[' || c == ']';
}

// `keepEscapes`: a "%" followed by two hex digits is an escape already made, copied as it is.
template <class Keep>
std::string encode(std::string_view text, Keep keep, bool keepEscapes = false) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    // Where char is signed, a byte above 0x7F is negative, and shifting it would index outside
    // kHex.
    auto c = static_cast<unsigned char>(ch);
    if (keep(c) || (keepEscapes && ch == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) &&
                    isHexDigit(text[i + 2]))) {
      out.push_back(ch);
    } else {
      // The high four bits come first: a space, 0x20, gives "%20".
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

} // namespace

std::string encodeUnreserved(std::string_view text) {
  return encode(text, isUnreserved);
}

std::string encodePath(std::string_view text) {
  return encode(text, isPathChar);
}

std::string encodePathSegment(std::string_view text) {
  // Dots are unreserved, so encode would leave these two segments unchanged. Longer runs such as
  // "..." need no special case.
  if (text == ".") {
    return "%2E";
  }
  if (text == "..") {
    return "%2E%2E";
  }
  return encode(text, isSegmentChar);
}

std::string encodeQueryItem(std::string_view text) {
  return encode(text, isQueryItemChar);
}

std::string encodeQueryAllowed(std::string_view text) {
  // For example, "%20 %" becomes "%20%20%25": the escape stays, the space is escaped, and the last
  // "%" has no hex digits after it.
  return encode(text, isQueryAllowedChar, true);
}

std::string encodeHost(std::string_view text) {
  return encode(text, isHostChar);
}

} // namespace donivera::platform
