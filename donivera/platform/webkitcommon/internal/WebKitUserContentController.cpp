// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/webkitcommon/internal/WebKitUserContentController.h"

#include "donivera/platform/ScriptMessage.h"
#include "donivera/platform/ScriptMessageHandler.h"
#include "donivera/platform/internal/BoundedCopyScript.h"
#include "donivera/platform/internal/MessageBudget.h"
#include "donivera/platform/internal/MessageDelivery.h"
#include "donivera/platform/webkitcommon/internal/CommittedAddress.h"
#include "donivera/platform/webkitcommon/internal/JscScriptValue.h"

#include <algorithm>
#include <cstdio>

namespace donivera::platform::internal {
namespace {

// Where the page's guard says which channel it refused a message on, so that the refusal shows
// on our console like one of ours.
constexpr const char* kRefusedChannel = "doniveraRefused";

std::string jsString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// WebKit reads a posted value into our process on the UI thread before any handler runs: a
// million-member dictionary holds the loop there for seconds whatever we do with it after. So
// the page itself refuses, before posting, what our side would drop anyway; a page that gets
// round this still only reaches the budget on our side.
std::string postGuard(const std::string& channel) {
  return R"((function () {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[)" +
         jsString(channel) + R"(];
  const proto = handler && Object.getPrototypeOf(handler);
  if (!proto || typeof proto.postMessage !== 'function') return;
  // Every channel shares the one guard on the prototype; it learns the names to report by.
  if (proto.postMessage.channels) {
    proto.postMessage.channels.push()" +
         jsString(channel) + R"();
    return;
  }
  const channels = [)" +
         jsString(channel) + R"(];
  const post = proto.postMessage;
  const apply = Reflect.apply; // taken now: the page may replace what it finds later
  // The same bounded copy our side reads with: past the budget the page posts nothing, and
  // within it WebKit copies a plain tree, cycles and shared parts already cut.
  const boundedCopy = )" +
         boundedCopyScript() + R"(;
  const guarded = function postMessage(value) {
    const copied = boundedCopy(value);
    if (copied === false) {
      const refused = handlers[)" +
         jsString(kRefusedChannel) + R"(];
      const name = channels.find((n) => handlers[n] === this);
      if (refused && name) apply(post, refused, [name]);
      return;
    }
    return apply(post, this, [copied[0]]);
  };
  guarded.channels = channels;
  Object.defineProperty(proto, 'postMessage', {value: guarded, writable: false, configurable: false});
})();)";
}

void registerChannel(WebKitUserContentManager* manager, const char* name) {
#if DONIVERA_WEBKIT_API == 6
  // No world name: the page's own scripts post.
  webkit_user_content_manager_register_script_message_handler(manager, name, nullptr);
#else
  webkit_user_content_manager_register_script_message_handler(manager, name);
#endif
}

#if DONIVERA_WEBKIT_API == 6
JSCValue* postedValue(JSCValue* value) {
  return value;
}
#else
JSCValue* postedValue(WebKitJavascriptResult* result) {
  return webkit_javascript_result_get_js_value(result);
}
#endif

} // namespace

WebKitUserContentController::WebKitUserContentController() : manager_(webkit_user_content_manager_new()) {
  const std::string signal = std::string("script-message-received::") + kRefusedChannel;
  g_signal_connect(manager_, signal.c_str(), G_CALLBACK(&onRefused), this);
  registerChannel(manager_, kRefusedChannel);
}

WebKitUserContentController::~WebKitUserContentController() {
  for (WebKitWebView* view : views_) {
    g_object_weak_unref(G_OBJECT(view), &forgetWebView, this);
  }
  for (auto& channel : channels_) {
    g_signal_handlers_disconnect_by_data(manager_, &channel);
  }
  g_signal_handlers_disconnect_by_data(manager_, this);
  g_object_unref(manager_);
}

void WebKitUserContentController::addScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> handler,
                                                       const std::string& name) {
  if (reuseOpenChannel(channels_, handler, name)) {
    return; // WebKit opens a name once
  }
  Channel& channel = channels_.emplace_back(Channel{this, std::move(handler), name});
  // Connected first: a message posted as soon as the name is open must find its handler.
  const std::string signal = "script-message-received::" + name;
  g_signal_connect(manager_, signal.c_str(), G_CALLBACK(&onMessage), &channel);
  registerChannel(manager_, name.c_str());
  addUserScript({postGuard(name), UserScript::InjectionTime::AtDocumentStart, false});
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

void WebKitUserContentController::onRefused(WebKitUserContentManager*, Posted* result,
                                            gpointer self) {
  auto* me = static_cast<WebKitUserContentController*>(self);
  if (!me->sendersAdmitted()) {
    return;
  }
  auto name = scriptValueFromJsc(postedValue(result));
  // Only a channel that is open: a page must not make us write what it likes.
  if (name && name->kind() == ScriptValue::Kind::Text &&
      std::any_of(me->channels_.begin(), me->channels_.end(),
                  [&](const Channel& c) { return c.name == name->asText(); })) {
    reportOversizedMessage(name->asText());
  }
}

void WebKitUserContentController::onMessage(WebKitUserContentManager*, Posted* result,
                                            gpointer data) {
  auto* channel = static_cast<Channel*>(data);
  // Asked before the value is touched: a page that may not post costs nothing to ignore.
  if (!channel->owner->sendersAdmitted()) {
    return;
  }
  auto handler = channel->handler.lock();
  if (!handler) {
    return;
  }
  auto body = scriptValueFromJsc(postedValue(result));
  if (!body) {
    reportOversizedMessage(channel->name);
    return;
  }
  ScriptMessage message{channel->name, std::move(*body)};
  deliverMessage(*handler, *channel->owner, message);
}

} // namespace donivera::platform::internal
