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
/// (by their own enumerable properties) and null; undefined and functions read as null.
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

  /// The WebKit manager web views of this controller are made with.
  WebKitUserContentManager* manager() const { return manager_; }
  /// `view` uses this manager: its page counts as a possible sender for as long as it lives.
  void addWebView(WebKitWebView* view);
  /// The rule every possible sender must pass; empty admits every page.
  void setMessageSenders(MessageSenderRule rule) { senders_ = std::move(rule); }

private:
  struct Channel {
    WebKitUserContentController* owner;
    std::weak_ptr<ScriptMessageHandler> handler;
    std::string name;
  };
#if DONIVERA_WEBKIT_API == 6
  static void onMessage(WebKitUserContentManager*, JSCValue* value, gpointer data);
#else
  static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
#endif
  static void forgetWebView(gpointer self, GObject* gone);
  void deliver(Channel& channel, JSCValue* value);
  bool sendersAdmitted() const;

  WebKitUserContentManager* manager_;
  std::list<Channel> channels_;       // stable addresses: the signal handlers point at them
  std::vector<WebKitWebView*> views_; // weakly referenced
  MessageSenderRule senders_;
};

} // namespace donivera::platform::internal
