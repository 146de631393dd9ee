// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/internal/MessageBudget.h"

#include "donivera/core/Diagnostics.h"
#include "donivera/platform/ScriptMessage.h"

#include <vector>

namespace donivera::platform::internal {

// Walks a script value without recursion, adding up the values visited and the sizes of their
// texts and keys, and answers false as soon as either total passes its ScriptMessage limit; a
// total exactly at its limit still passes. A second function writes the diagnostic line for a
// refused message.
bool withinMessageBudget(const ScriptValue& body) {
  std::size_t values = 0;
  std::size_t text = 0;
  // A stack of our own: a tree a host built can be deeper than the call stack.
  std::vector<const ScriptValue*> pending{&body};
  while (!pending.empty()) {
    const ScriptValue* v = pending.back();
    pending.pop_back();
    if (++values > ScriptMessage::kMaxValues) {
      return false;
    }
    text += v->asText().size();
    for (const auto& [key, member] : v->entries()) {
      text += key.size();
      pending.push_back(&member);
    }
    for (const auto& item : v->items()) {
      pending.push_back(&item);
    }
    // Values still waiting count too, so a wide container is refused before its children are
    // visited: with a limit of 10, a list of 12 fails at its root.
    if (text > ScriptMessage::kMaxTextLength ||
        values + pending.size() > ScriptMessage::kMaxValues) {
      return false;
    }
  }
  return true;
}

void reportOversizedMessage(std::string_view channel) {
  writeDiagnosticLine("Script message on " + std::string(channel) + " dropped: more than " +
                      std::to_string(ScriptMessage::kMaxValues) + " values or " +
                      std::to_string(ScriptMessage::kMaxTextLength) + " characters");
}

} // namespace donivera::platform::internal
