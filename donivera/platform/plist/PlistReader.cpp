// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/internal/PropertyList.h"
#include "donivera/platform/plist/internal/PlistNesting.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <plist/plist.h>

namespace donivera::platform {
namespace {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// libplist hands out malloc'd strings.
std::string takeString(char* raw) {
  std::string text = raw != nullptr ? std::string(raw) : std::string();
  std::free(raw);
  return text;
}

PlistValue::Type typeOf(plist_t node) {
  switch (plist_get_node_type(node)) {
  case PLIST_STRING:
    return PlistValue::Type::String;
  case PLIST_UINT:
    return PlistValue::Type::Integer;
  case PLIST_REAL:
    return PlistValue::Type::Real;
  case PLIST_BOOLEAN:
    return PlistValue::Type::Boolean;
  case PLIST_DATE:
    return PlistValue::Type::Date;
  case PLIST_DATA:
    return PlistValue::Type::Data;
  case PLIST_ARRAY:
    return PlistValue::Type::Array;
  case PLIST_DICT:
    return PlistValue::Type::Dictionary;
  default:
    return PlistValue::Type::Other;
  }
}

} // namespace

std::optional<PlistDictionary> parsePlistDictionary(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max() ||
      !internal::plistNestingWithinBounds(bytes)) {
    return std::nullopt;
  }
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
  PlistPtr root(raw);
  // A binary key may hold a NUL, and libplist aborts on an assertion when it hands such a key
  // back; re-reading the list through XML ends the key at the NUL instead. Only then: written out
  // as XML, a small list of shared references can grow to megabytes.
  const bool binary = plist_is_binary(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  if (root && binary && internal::binaryRootKeysHoldNul(bytes)) {
    char* xml = nullptr;
    std::uint32_t xmlLength = 0;
    plist_to_xml(root.get(), &xml, &xmlLength);
    plist_t again = nullptr;
    if (xml != nullptr) {
      plist_from_xml(xml, xmlLength, &again);
      std::free(xml);
    }
    root.reset(again);
  }
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
    return std::nullopt;
  }

  PlistDictionary dictionary;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(root.get(), &iter);
  if (iter == nullptr) {
    return dictionary;
  }
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(root.get(), iter, &key, &value);
    if (value == nullptr) {
      std::free(key);
      break;
    }
    PlistValue entry;
    entry.type = typeOf(value);
    if (entry.type == PlistValue::Type::String) {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(value, &length);
      entry.text = text != nullptr ? std::string(text, length) : std::string();
    }
    // First occurrence wins, as a dictionary lookup by key would find it.
    dictionary.emplace(takeString(key), std::move(entry));
  }
  std::free(iter);
  return dictionary;
}

} // namespace donivera::platform
