// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/ScriptMessage.h"

namespace donivera::platform {

class UserContentController;

/// Receives the messages posted on the channels it was registered for.
///
/// @par Thread safety
/// Called on the UI thread, one message at a time, in the order the page posted them. An exception
/// it throws is written on the console and goes no further; the next message is delivered as usual.
class ScriptMessageHandler {
public:
  virtual ~ScriptMessageHandler() = default;

  /// `controller` is the one the handler was registered with.
  virtual void userContentController(UserContentController& controller,
                                     const ScriptMessage& message) = 0;
};

} // namespace donivera::platform
