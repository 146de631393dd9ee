// SPDX-License-Identifier: Apache-2.0
// The key file reader over libplist: XML or binary bytes of any shape must give a dictionary or
// nothing, never a crash.
#include "donivera/platform/internal/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto dictionary = donivera::platform::parsePlistDictionary(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (dictionary) {
    for (const auto& [key, value] : *dictionary) {
      (void)key.size();
      (void)value.text.size();
    }
  }
  return 0;
}
