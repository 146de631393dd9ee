// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/internal/BoundedCopyScript.h"

#include "donivera/platform/ScriptMessage.h"

namespace donivera::platform::internal {

// Walks the value once, in the page's own context where it is cheap, and gives a plain copy
// within the budget (wrapped in a list), or false past it. Every object is copied once, so a
// cycle or a shared part costs nothing more; the copy is a tree a backend reads as is.
// The members go into a prototype-less object so that a key such as "__proto__" stays a key.
std::string boundedCopyScript() {
  return R"((function (value) {
  const maxValues = )" +
         std::to_string(ScriptMessage::kMaxValues) + R"(, maxText = )" +
         std::to_string(ScriptMessage::kMaxTextLength) + R"(, maxDepth = )" +
         std::to_string(kMaxScriptDepth) + R"(;
  const over = {};
  const seen = new Set();
  let values = 0, text = 0;
  function copy(v, depth) {
    if (++values > maxValues) throw over;
    if (depth > maxDepth) return null;
    if (typeof v === 'number' || typeof v === 'boolean') return v;
    if (typeof v === 'string') {
      text += v.length;
      if (text > maxText) throw over;
      return v;
    }
    if (v === null || typeof v !== 'object' || seen.has(v)) return null;
    seen.add(v);
    if (Array.isArray(v)) {
      const out = [];
      for (let i = 0; i < v.length; ++i) out.push(copy(v[i], depth + 1));
      return out;
    }
    const out = Object.create(null);
    for (const key in v) {
      text += key.length;
      if (text > maxText) throw over;
      out[key] = copy(v[key], depth + 1);
    }
    return out;
  }
  try {
    return [copy(value, 0)];
  } catch (e) {
    if (e === over) return false;
    throw e;
  }
}))";
}

} // namespace donivera::platform::internal
