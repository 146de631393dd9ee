// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/webkitcommon/internal/JscScriptValue.h"

#include "donivera/platform/internal/BoundedCopyScript.h"

#include <algorithm>
#include <string>
#include <vector>

namespace donivera::platform::internal {
namespace {

// Reads a JavaScript value in two passes. A script run in the value's own context first makes a
// bounded copy, then `convert` walks that copy recursively, going through `member` for the named
// properties of an object. Each property or item fetched on the way is a new reference, released
// as soon as it has been converted.
std::string takeString(char* s) {
  std::string out = s != nullptr ? s : "";
  g_free(s);
  return out;
}

ScriptValue convert(JSCValue* value, int depth);

// Steps `depth` down one level itself, so callers pass the depth of `object`, not that of the
// property.
ScriptValue member(JSCValue* object, const char* name, int depth) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  ScriptValue out = convert(v, depth + 1);
  g_object_unref(v);
  return out;
}

ScriptValue convert(JSCValue* value, int depth) {
  // The root is at depth 0, so a value at exactly `kMaxScriptDepth` is still read and one level
  // further becomes null.
  if (value == nullptr || depth > kMaxScriptDepth || jsc_value_is_undefined(value) ||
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
    // A negative length would wrap in the cast, -1 becoming 4294967295 items to reserve; it counts
    // as empty instead.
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
  // Functions are objects too, so they are turned away before properties are listed.
  if (jsc_value_is_function(value) || !jsc_value_is_object(value)) {
    return {};
  }
  gchar** names = jsc_value_object_enumerate_properties(value);
  std::vector<std::string> keys;
  // An object without enumerable properties gives a null list, not an empty one.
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

std::optional<ScriptValue> scriptValueFromJsc(JSCValue* value) {
  if (value == nullptr) {
    return ScriptValue();
  }
  JSCContext* context = jsc_value_get_context(value);
  static const std::string source = boundedCopyScript();
  JSCValue* copier = jsc_context_evaluate(context, source.c_str(), -1);
  JSCValue* wrapped = jsc_value_function_call(copier, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  g_object_unref(copier);
  // The copier answers false when over budget and otherwise a one-item array, so a posted `false`
  // comes as `[false]` and is not taken for a refusal, which leaves this empty.
  std::optional<ScriptValue> out;
  if (jsc_context_get_exception(context) != nullptr) {
    jsc_context_clear_exception(context); // out of memory, say: not a message we can read
  } else if (jsc_value_is_array(wrapped)) {
    JSCValue* copy = jsc_value_object_get_property_at_index(wrapped, 0);
    out = convert(copy, 0);
    g_object_unref(copy);
  }
  g_object_unref(wrapped);
  return out;
}

} // namespace donivera::platform::internal
