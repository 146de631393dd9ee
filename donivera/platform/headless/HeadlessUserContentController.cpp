// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/headless/HeadlessUserContentController.h"

#include "donivera/platform/ScriptMessageHandler.h"

namespace donivera::platform {

// Keeps channel registrations as pairs of a name and a weak handler, and user scripts in a second
// list. Posting walks the pairs and delivers to the matching handlers that are still alive;
// nothing here drops a pair, so the name of a dead handler stays listed.
void HeadlessUserContentController::addScriptMessageHandler(
    std::weak_ptr<ScriptMessageHandler> handler, const std::string& name) {
  handlers_.emplace_back(name, std::move(handler));
}

void HeadlessUserContentController::addUserScript(const UserScript& script) {
  scripts_.push_back(script);
}

void HeadlessUserContentController::post(const ScriptMessage& message) {
  // A copy: a handler may register more channels while it runs.
  auto handlers = handlers_;
  for (const auto& [name, weak] : handlers) {
    if (name != message.name) {
      continue;
    }
    // The lock keeps the handler alive for the length of the call; an expired one is skipped.
    if (auto handler = weak.lock()) {
      handler->userContentController(*this, message);
    }
  }
}

std::vector<std::string> HeadlessUserContentController::channelNames() const {
  std::vector<std::string> names;
  for (const auto& entry : handlers_) {
    names.push_back(entry.first);
  }
  return names;
}

} // namespace donivera::platform
