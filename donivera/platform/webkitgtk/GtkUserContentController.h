// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/UserContentController.h"
#include "donivera/platform/WebViewConfiguration.h"

#include <list>
#include <memory>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace donivera::platform {

/// Channels and user scripts over a WebKitUserContentManager. A posted JavaScript value arrives
/// as a ScriptValue: strings, numbers, booleans, arrays, objects (by their own enumerable
/// properties) and null; undefined and functions read as null.
///
/// WebKit does not say which web view posted a message, so a message is read only while every
/// web view over this manager shows a page the message sender rule admits. Each page also gets a
/// guard that refuses, before posting, a message over the budget (see ScriptMessage): WebKit
/// would otherwise spend seconds of the UI thread reading it in.
///
/// @par Thread safety
/// The GTK main thread only; handlers are called there.
class GtkUserContentController : public UserContentController {
public:
  GtkUserContentController();
  ~GtkUserContentController() override;
  GtkUserContentController(const GtkUserContentController&) = delete;
  GtkUserContentController& operator=(const GtkUserContentController&) = delete;

  void addScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> handler,
                               const std::string& name) override;
  void addUserScript(const UserScript& script) override;

  /// The WebKit manager the scripts and channels are registered with, owned by the controller.
  WebKitUserContentManager* manager() const { return manager_; }

  /// `view` uses this manager: its page counts as a possible sender for as long as it lives.
  void addWebView(WebKitWebView* view);
  /// The rule every possible sender must pass; empty admits every page.
  void setMessageSenders(MessageSenderRule rule) { senders_ = std::move(rule); }

private:
  struct Channel {
    GtkUserContentController* owner;
    std::weak_ptr<ScriptMessageHandler> handler;
    std::string name;
  };
  static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
  static void onRefused(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void forgetWebView(gpointer self, GObject* gone);
  bool sendersAdmitted() const;

  WebKitUserContentManager* manager_;
  std::list<Channel> channels_;       // stable addresses: the signal handlers point at them
  std::vector<WebKitWebView*> views_; // weakly referenced
  MessageSenderRule senders_;
};

} // namespace donivera::platform
