// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/headless/HeadlessUserContentController.h"

#include "donivera/platform/ScriptMessageHandler.h"
#include "donivera/platform/internal/MessageDelivery.h"

namespace donivera::platform {

void HeadlessUserContentController::addScriptMessageHandler(
    std::weak_ptr<ScriptMessageHandler> handler, const std::string& name) {
  // `handler` is passed here unmoved because it is still needed below when no open channel takes
  // it; the new channel then goes last, which keeps opening order.
  if (!internal::reuseOpenChannel(channels_, handler, name)) {
    channels_.push_back({name, std::move(handler)});
  }
}

void HeadlessUserContentController::addUserScript(const UserScript& script) {
  scripts_.push_back(script);
}

void HeadlessUserContentController::post(const ScriptMessage& message) {
  std::shared_ptr<ScriptMessageHandler> handler;
  for (const auto& channel : channels_) {
    if (channel.name == message.name) {
      handler = channel.handler.lock();
      // The first channel of that name decides, even if its handler has expired: the message is
      // then dropped. Leaving the loop here also means no reference into `channels_` is held if
      // the handler's call makes it grow.
      break;
    }
  }
  // Locked before the call: the handler may open more channels while it runs.
  if (handler) {
    internal::deliverMessage(*handler, *this, message);
  }
}

// Channels whose handler has since died are still listed.
std::vector<std::string> HeadlessUserContentController::channelNames() const {
  std::vector<std::string> names;
  for (const auto& channel : channels_) {
    names.push_back(channel.name);
  }
  return names;
}

} // namespace donivera::platform
