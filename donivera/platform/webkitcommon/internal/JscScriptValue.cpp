// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/webkitcommon/internal/JscScriptValue.h"

#include <algorithm>
#include <string>
#include <vector>

namespace donivera::platform::internal {
namespace {

constexpr int kMaxDepth = 64;

std::string takeString(char* s) {
  std::string out = s != nullptr ? s : "";
  g_free(s);
  return out;
}

ScriptValue convert(JSCValue* value, int depth);

ScriptValue member(JSCValue* object, const char* name, int depth) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  ScriptValue out = convert(v, depth + 1);
  g_object_unref(v);
  return out;
}

ScriptValue convert(JSCValue* value, int depth) {
  if (value == nullptr || depth > kMaxDepth || jsc_value_is_undefined(value) ||
      jsc_value_is_null(value)) {
    return {};
  }
  if (jsc_value_is_boolean(value)) {
    return ScriptValue::boolean(jsc_value_to_boolean(value));
  }
  if (jsc_value_is_number(value)) {
    return ScriptValue::number(jsc_value_to_double(value));
  }
  if (jsc_value_is_string(value)) {
    return ScriptValue::text(takeString(jsc_value_to_string(value)));
  }
  // Arrays are objects too: ask first.
  if (jsc_value_is_array(value)) {
    JSCValue* length = jsc_value_object_get_property(value, "length");
    const auto count = static_cast<guint>(std::max(0, jsc_value_to_int32(length)));
    g_object_unref(length);
    ScriptValue::Items items;
    items.reserve(count);
    for (guint i = 0; i < count; ++i) {
      JSCValue* item = jsc_value_object_get_property_at_index(value, i);
      items.push_back(convert(item, depth + 1));
      g_object_unref(item);
    }
    return ScriptValue::list(std::move(items));
  }
  if (jsc_value_is_function(value) || !jsc_value_is_object(value)) {
    return {};
  }
  gchar** names = jsc_value_object_enumerate_properties(value);
  std::vector<std::string> keys;
  for (gchar** n = names; n != nullptr && *n != nullptr; ++n) {
    keys.emplace_back(*n);
  }
  g_strfreev(names);
  // Enumeration order is not stable from one message to the next; ours is.
  std::sort(keys.begin(), keys.end());
  ScriptValue::Entries entries;
  entries.reserve(keys.size());
  for (const auto& key : keys) {
    entries.emplace_back(key, member(value, key.c_str(), depth));
  }
  return ScriptValue::dictionary(std::move(entries));
}

} // namespace

ScriptValue scriptValueFromJsc(JSCValue* value) {
  return convert(value, 0);
}

} // namespace donivera::platform::internal
