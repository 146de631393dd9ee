// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/webkitcommon/internal/WebKitUserContentController.h"

#include "donivera/platform/ScriptMessageHandler.h"
#include "donivera/platform/webkitcommon/internal/CommittedAddress.h"
#include "donivera/platform/webkitcommon/internal/JscScriptValue.h"

#include <algorithm>

namespace donivera::platform::internal {

WebKitUserContentController::WebKitUserContentController()
    : manager_(webkit_user_content_manager_new()) {}

WebKitUserContentController::~WebKitUserContentController() {
  for (WebKitWebView* view : views_) {
    g_object_weak_unref(G_OBJECT(view), &forgetWebView, this);
  }
  for (auto& channel : channels_) {
    g_signal_handlers_disconnect_by_data(manager_, &channel);
  }
  g_object_unref(manager_);
}

void WebKitUserContentController::addScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> handler,
                                                     const std::string& name) {
  for (auto& channel : channels_) {
    if (channel.name == name) {
      // WebKit opens a name once; a handler that is gone leaves the name to the next one.
      if (channel.handler.expired()) {
        channel.handler = std::move(handler);
      }
      return;
    }
  }
  Channel& channel = channels_.emplace_back(Channel{this, std::move(handler), name});
  // Connected first: a message posted as soon as the name is open must find its handler.
  const std::string signal = "script-message-received::" + name;
  g_signal_connect(manager_, signal.c_str(), G_CALLBACK(&onMessage), &channel);
#if DONIVERA_WEBKIT_API == 6
  // No world name: the page's own scripts post.
  webkit_user_content_manager_register_script_message_handler(manager_, name.c_str(), nullptr);
#else
  webkit_user_content_manager_register_script_message_handler(manager_, name.c_str());
#endif
}

void WebKitUserContentController::addUserScript(const UserScript& script) {
  WebKitUserScript* s =
      webkit_user_script_new(script.source.c_str(),
                             script.forMainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                     : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             script.injectionTime == UserScript::InjectionTime::AtDocumentStart
                                 ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                 : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                             nullptr, nullptr);
  webkit_user_content_manager_add_script(manager_, s);
  webkit_user_script_unref(s);
}

void WebKitUserContentController::addWebView(WebKitWebView* view) {
  // Weakly: a web view lives as long as its toolkit parent keeps it, and can post until then.
  g_object_weak_ref(G_OBJECT(view), &forgetWebView, this);
  views_.push_back(view);
}

void WebKitUserContentController::forgetWebView(gpointer self, GObject* gone) {
  auto& views = static_cast<WebKitUserContentController*>(self)->views_;
  views.erase(std::remove(views.begin(), views.end(), reinterpret_cast<WebKitWebView*>(gone)),
              views.end());
}

bool WebKitUserContentController::sendersAdmitted() const {
  if (!senders_) {
    return true;
  }
  return std::all_of(views_.begin(), views_.end(), [this](WebKitWebView* view) {
    return senders_(committedAddress(view));
  });
}

#if DONIVERA_WEBKIT_API == 6
void WebKitUserContentController::onMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  auto* channel = static_cast<Channel*>(data);
  channel->owner->deliver(*channel, value);
}
#else
void WebKitUserContentController::onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                       gpointer data) {
  auto* channel = static_cast<Channel*>(data);
  channel->owner->deliver(*channel, webkit_javascript_result_get_js_value(result));
}
#endif

void WebKitUserContentController::deliver(Channel& channel, JSCValue* value) {
  // Asked before the value is touched: a page that may not post costs nothing to ignore.
  if (!sendersAdmitted()) {
    return;
  }
  auto handler = channel.handler.lock();
  if (!handler) {
    return;
  }
  ScriptMessage message{channel.name, scriptValueFromJsc(value)};
  handler->userContentController(*this, message);
}

} // namespace donivera::platform::internal
