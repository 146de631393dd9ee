// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/UserContentController.h"
#include "donivera/platform/WebViewConfiguration.h"
#include "donivera/platform/webkitcommon/internal/WebKit.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace donivera::platform::internal {

/// Channels and user scripts over a WebKitUserContentManager, for both WebKitGTK backends. A
/// posted JavaScript value arrives as a ScriptValue: strings, numbers, booleans, arrays, objects
/// (by their own enumerable properties) and null; undefined and functions read as null. A value
/// past the message budget is dropped with one console line; each page gets a guard that refuses
/// such a value before WebKit copies it.
///
/// WebKit does not say which web view posted a message, so a message is read only while every
/// web view over this manager shows a page the message sender rule admits, and that is asked
/// before the value is touched.
///
/// The GTK main thread only; handlers are called there.
class WebKitUserContentController : public UserContentController {
public:
  WebKitUserContentController();
  ~WebKitUserContentController() override;
  WebKitUserContentController(const WebKitUserContentController&) = delete;
  WebKitUserContentController& operator=(const WebKitUserContentController&) = delete;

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
  // What WebKit hands a message handler: the value itself in 6.0, a wrapper of it in 4.1.
#if DONIVERA_WEBKIT_API == 6
  using Posted = JSCValue;
#else
  using Posted = WebKitJavascriptResult;
#endif
  struct Channel {
    WebKitUserContentController* owner;
    std::weak_ptr<ScriptMessageHandler> handler;
    std::string name;
  };
  static void onMessage(WebKitUserContentManager*, Posted* result, gpointer data);
  static void onRefused(WebKitUserContentManager*, Posted* result, gpointer self);
  static void forgetWebView(gpointer self, GObject* gone);
  bool sendersAdmitted() const;

  WebKitUserContentManager* manager_;
  std::list<Channel> channels_;       // stable addresses: the signal handlers point at them
  std::vector<WebKitWebView*> views_; // weakly referenced
  MessageSenderRule senders_;
};

} // namespace donivera::platform::internal
