#include "donivera/platform/PropertyList.h"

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
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
  PlistPtr root(raw);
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
      char* text = nullptr;
      plist_get_string_val(value, &text);
      entry.text = takeString(text);
    }
    // First occurrence wins, as a dictionary lookup by key would find it.
    dictionary.emplace(takeString(key), std::move(entry));
  }
  std::free(iter);
  return dictionary;
}

} // namespace donivera::platform
