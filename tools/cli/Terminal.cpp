// SPDX-License-Identifier: Apache-2.0
#include "Terminal.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace donivera::cli {

bool Terminal::isTerminal(int fd) {
  return isatty(fd) == 1;
}

bool Terminal::colour(int fd) {
  const char* noColour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  // An empty NO_COLOR counts as unset, and an unset TERM does not rule colour out.
  return isTerminal(fd) && (noColour == nullptr || *noColour == '\0') &&
         (term == nullptr || std::string_view(term) != "dumb");
}

std::optional<std::size_t> Terminal::outputWidth() {
  winsize size{};
  // The terminal's own size comes first; COLUMNS counts only when standard output is no terminal
  // or reports no width.
  if (isTerminal(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
      size.ws_col > 0) {
    return size.ws_col;
  }
  if (const char* columns = std::getenv("COLUMNS"); columns != nullptr) {
    char* end = nullptr;
    unsigned long value = std::strtoul(columns, &end, 10);
    // The whole value must be a number above 0: "80x", "" and "0" are ignored.
    if (end != columns && *end == '\0' && value > 0) {
      return static_cast<std::size_t>(value);
    }
  }
  return std::nullopt;
}

namespace {

// Above 0x10FFFF, so no code point can be mistaken for it.
constexpr char32_t kInvalid = 0xFFFFFFFF;
const std::string kReplacement = "\xEF\xBF\xBD";

// The code point at `at` and its length in bytes; kInvalid and 1 for a byte that starts no
// well-formed sequence (overlong forms and surrogates included).
char32_t decode(std::string_view text, std::size_t at, std::size_t& length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  // Holds for each failure below: the callers' loops then move on by one byte, and the bytes after
  // a bad one are tried afresh.
  length = 1;
  if (lead < 0x80) {
    return lead;
  }
  std::size_t extra = 0;
  char32_t c = 0, least = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, least = 0x10000;
  } else {
    return kInvalid;
  }
  if (at + extra >= text.size()) {
    return kInvalid;
  }
  for (std::size_t i = 1; i <= extra; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      return kInvalid;
    }
    // For C3 B3 the lead gives 3, then 3 << 6 | 0x33 makes 0xF3, "ó".
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  // `least` refuses overlong forms: C0 AF decodes to 0x2F, which is under 0x80.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return kInvalid;
  }
  length = extra + 1;
  return c;
}

} // namespace

// Covers the C0 and C1 controls with DEL, the bidirectional marks, embeddings, overrides and
// isolates, and the line and paragraph separators.
bool Terminal::steers(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

std::string Terminal::printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
    char32_t c = decode(text, at, length);
    if (c == kInvalid) {
      out += kReplacement;
    } else if (steers(c)) {
      // A space rather than nothing, so that words parted by a line break stay apart.
      out += ' ';
    } else {
      out.append(text.substr(at, length));
    }
  }
  return out;
}

// Expects serialised JSON, where controls below 0x20 are already escaped inside strings: a raw one
// is layout, such as the line breaks of the indentation, and passes unchanged.
std::string Terminal::inertJson(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t at = 0, length = 0; at < json.size(); at += length) {
    char32_t c = decode(json, at, length);
    if (c == kInvalid) {
      out += kReplacement;
    } else if (c >= 0x20 && steers(c)) {
      // Every one of them is in the first plane: one escape each.
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out.append(json.substr(at, length));
    }
  }
  return out;
}

} // namespace donivera::cli
