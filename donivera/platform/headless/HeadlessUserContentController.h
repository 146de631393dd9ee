// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/ScriptMessage.h"
#include "donivera/platform/UserContentController.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace donivera::platform {

/// Records the user scripts and channels; `post` plays the part of a page posting a message.
///
/// @par Thread safety
/// One thread at a time.
class HeadlessUserContentController : public UserContentController {
public:
  void addScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> handler,
                               const std::string& name) override;
  void addUserScript(const UserScript& script) override;

  /// Hands `message` to the handler of its channel, when it lives; a name nobody registered
  /// reaches nobody, as with a real page.
  void post(const ScriptMessage& message);

  /// Every script added so far, oldest first.
  const std::vector<UserScript>& userScripts() const { return scripts_; }
  /// The channels open so far, in the order they were opened.
  std::vector<std::string> channelNames() const;

private:
  struct Channel {
    std::string name;
    std::weak_ptr<ScriptMessageHandler> handler;
  };
  std::vector<Channel> channels_;
  std::vector<UserScript> scripts_;
};

} // namespace donivera::platform
