// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/ScriptMessage.h"

#include <memory>
#include <string>

namespace donivera::platform {
class ScriptMessageHandler;
class UserContentController;
} // namespace donivera::platform

namespace donivera::platform::internal {

/// Hands `message` to `handler`. What the handler throws is written on the console and goes no
/// further: a backend calls this from the toolkit's C frames, which an exception must not cross.
void deliverMessage(ScriptMessageHandler& handler, UserContentController& controller,
                    const ScriptMessage& message);

/// The rule every backend keeps when a channel name is asked for again: a name is opened once, and
/// a handler that is gone leaves its name to the next one. `channels` are records with `name` and
/// `handler` members. True when `name` was open already: the backend then has nothing to open.
template <class Channels>
bool reuseOpenChannel(Channels& channels, std::weak_ptr<ScriptMessageHandler>& handler,
                      const std::string& name) {
  for (auto& channel : channels) {
    if (channel.name == name) {
      if (channel.handler.expired()) {
        channel.handler = std::move(handler);
      }
      return true;
    }
  }
  return false;
}

} // namespace donivera::platform::internal
