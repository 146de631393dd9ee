// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/UserScript.h"

#include <memory>
#include <string>

namespace donivera::platform {

class ScriptMessageHandler;

/// The script message channels and user scripts of a web view configuration.
///
/// @par Thread safety
/// UI thread only.
class UserContentController {
public:
  virtual ~UserContentController() = default;

  /// Opens the channel `name` to pages: what they post there reaches `handler`. The controller
  /// does not keep the handler alive; once it is gone, messages are dropped.
  ///
  /// A channel has one handler. While it lives, another registration under the same name is
  /// ignored, so that nobody can take over or listen in on a channel that is in use; once it is
  /// gone, the next registration takes the name.
  virtual void addScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> handler,
                                       const std::string& name) = 0;

  /// Runs `script` in every document loaded from now on.
  virtual void addUserScript(const UserScript& script) = 0;
};

} // namespace donivera::platform
