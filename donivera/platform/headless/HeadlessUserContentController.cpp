// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/headless/HeadlessUserContentController.h"

#include "donivera/platform/ScriptMessageHandler.h"
#include "donivera/platform/internal/MessageDelivery.h"

namespace donivera::platform {

void HeadlessUserContentController::addScriptMessageHandler(
    std::weak_ptr<ScriptMessageHandler> handler, const std::string& name) {
  for (auto& [open, current] : handlers_) {
    if (open == name) {
      if (current.expired()) {
        current = std::move(handler);
      }
      return;
    }
  }
  handlers_.emplace_back(name, std::move(handler));
}

void HeadlessUserContentController::addUserScript(const UserScript& script) {
  scripts_.push_back(script);
}

void HeadlessUserContentController::post(const ScriptMessage& message) {
  std::shared_ptr<ScriptMessageHandler> handler;
  for (const auto& [name, weak] : handlers_) {
    if (name == message.name) {
      handler = weak.lock();
      break;
    }
  }
  // Locked before the call: the handler may open more channels while it runs.
  if (handler) {
    internal::deliverMessage(*handler, *this, message);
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
