// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/UserContentController.h"

#include <list>
#include <memory>
#include <string>
#include <webkit2/webkit2.h>

namespace donivera::platform {

/// Channels and user scripts over a WebKitUserContentManager. A posted JavaScript value arrives
/// as a ScriptValue: strings, numbers, booleans, arrays, objects (by their own enumerable
/// properties) and null; undefined and functions read as null.
///
/// @par Thread safety
/// The GTK main thread only; handlers are called there.
class GtkUserContentController : public UserContentController {
public:
  GtkUserContentController();
  ~GtkUserContentController() override;
  GtkUserContentController(const GtkUserContentController&) = delete;
  GtkUserContentController& operator=(const GtkUserContentController&) = delete;

  /// A name already open keeps its first handler (WebKit takes a name once).
  void addScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> handler,
                               const std::string& name) override;
  void addUserScript(const UserScript& script) override;

  /// The WebKit manager the scripts and channels are registered with, owned by the controller.
  WebKitUserContentManager* manager() const { return manager_; }

private:
  struct Channel {
    GtkUserContentController* owner;
    std::weak_ptr<ScriptMessageHandler> handler;
    std::string name;
  };
  static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);

  WebKitUserContentManager* manager_;
  std::list<Channel> channels_; // stable addresses: the signal handlers point at them
};

} // namespace donivera::platform
