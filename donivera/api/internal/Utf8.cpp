// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/internal/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace donivera::internal {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or 0; `bad` receives the length of the
// maximal ill-formed subpart to replace when there is none.
std::size_t sequenceAt(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  bad = 1;
  if (b0 < 0x80) {
    return 1;
  }
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) {
      lo = 0xA0; // below is overlong
    } else if (b0 == 0xED) {
      hi = 0x9F; // above are surrogates
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) {
      lo = 0x90;
    } else if (b0 == 0xF4) {
      hi = 0x8F; // above is past U+10FFFF
    }
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

// Where the first ill-formed part starts, or s.size(). Answers are nearly all ASCII, so eight
// bytes are checked at once while their high bits are clear.
std::size_t wellFormedPrefix(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.size() - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    std::size_t bad = 0;
    const std::size_t n = sequenceAt(s, i, bad);
    if (n == 0) {
      return i;
    }
    i += n;
  }
  return i;
}

std::string repaired(std::string_view bytes, std::size_t good) {
  std::string out;
  out.reserve(bytes.size() + kReplacement.size());
  while (!bytes.empty()) {
    out.append(bytes.substr(0, good));
    bytes.remove_prefix(good);
    if (bytes.empty()) {
      break;
    }
    std::size_t bad = 0;
    sequenceAt(bytes, 0, bad);
    out.append(kReplacement);
    bytes.remove_prefix(bad);
    good = wellFormedPrefix(bytes);
  }
  return out;
}

} // namespace

std::string toValidUtf8(std::string_view bytes) {
  const std::size_t good = wellFormedPrefix(bytes);
  return good == bytes.size() ? std::string(bytes) : repaired(bytes, good);
}

std::string toValidUtf8(std::string&& bytes) {
  const std::size_t good = wellFormedPrefix(bytes);
  return good == bytes.size() ? std::move(bytes) : repaired(bytes, good);
}

} // namespace donivera::internal
