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
  virtual void addScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> handler,
                                       const std::string& name) = 0;

  /// Runs `script` in every document loaded from now on.
  virtual void addUserScript(const UserScript& script) = 0;
};

} // namespace donivera::platform
