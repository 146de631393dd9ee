// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/qtwebengine/internal/QtUserContentController.h"

#include "donivera/core/Diagnostics.h"
#include "donivera/platform/ScriptMessage.h"
#include "donivera/platform/ScriptMessageHandler.h"
#include "donivera/platform/internal/BoundedCopyScript.h"
#include "donivera/platform/internal/MessageBudget.h"
#include "donivera/platform/internal/MessageDelivery.h"
#include "donivera/platform/qtwebengine/internal/QtPageState.h"
#include "donivera/platform/qtwebengine/internal/QtScriptValue.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <exception>

namespace donivera::platform::internal {
namespace {

// Connects page script to native message handlers. The registered channel names are written into
// one script kept in the profile, which defines the page-side objects, while each attached page
// gets its own web channel and bridge object. A post travels from that script to the page's
// bridge, which adds the page it belongs to and calls the controller; the controller checks the
// sender, finds the channel by name, parses the JSON and hands the value to the handler.
// Controllers and handlers are held weakly along this path, so a post that arrives after either is
// gone is dropped.
constexpr const char* kBridgeName = "doniveraBridge";

QString webChannelLibrary() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) {
    writeDiagnosticLine("Qt WebChannel's qwebchannel.js is missing: pages cannot post");
    return {};
  }
  return QString::fromUtf8(file.readAll());
}

// Qt's channel library and our channels in one closure, before the page's own scripts: the page
// finds window.webkit.messageHandlers as in a WebKit view, and cannot replace what we took.
// Posts wait in a queue until the channel is up. Each value is copied within the budget here,
// where it lives: a value past it is never sent, and the copy is one JSON.stringify can take.
QString channelSource(const QStringList& names) {
  // Read once per process, so a failed read is remembered as an empty library too.
  static const QString library = webChannelLibrary();
  static const QString copy = QString::fromStdString(boundedCopyScript());
  // A compact JSON array is also a JavaScript array literal, so quotes and backslashes in a name
  // arrive escaped: the names log and a"b become ["log","a\"b"].
  const QString list = QString::fromUtf8(
      QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
  // The value travels inside an array, so posting false yields [false] and cannot be mistaken for
  // the bare false that means refusal. When the channel comes up, `bridge` is set first, the queue
  // is then sent in posting order, and connected() goes last.
  return QStringLiteral("(function () {\n") + library + QStringLiteral(R"(
  const transport = window.qt && window.qt.webChannelTransport;
  if (!transport || window.webkit) return;
  const names = )") +
         list + QStringLiteral(R"(;
  const copyWithin = )") +
         copy + QStringLiteral(R"(;
  const stringify = JSON.stringify;
  const queue = [];
  let bridge = null;
  function send(call) {
    if (bridge) call(bridge); else queue.push(call);
  }
  new QWebChannel(transport, function (channel) {
    bridge = channel.objects.)") +
         QString::fromLatin1(kBridgeName) + QStringLiteral(R"(;
    for (const call of queue.splice(0)) call(bridge);
    bridge.connected();
  });
  const handlers = {};
  for (const name of names) {
    const handler = {};
    Object.defineProperty(handler, 'postMessage', {value: function postMessage(value) {
      const copy = copyWithin(value);
      if (copy === false) {
        send((b) => b.refused(name));
        return;
      }
      const json = stringify(copy);
      send((b) => b.post(name, json));
    }});
    Object.defineProperty(handlers, name, {value: Object.freeze(handler), enumerable: true});
  }
  const webkit = {};
  Object.defineProperty(webkit, 'messageHandlers', {value: Object.freeze(handlers), enumerable: true});
  Object.defineProperty(window, 'webkit', {value: Object.freeze(webkit), enumerable: true});
})();
)");
}

} // namespace

// The page is the QObject parent and deletes the bridge, so `page_` needs no ownership of its own.
QtChannelBridge::QtChannelBridge(QWebEnginePage* page,
                                 std::weak_ptr<QtUserContentController> controller)
    : QObject(page), page_(page), controller_(std::move(controller)) {}

void QtChannelBridge::post(const QString& name, const QString& json) {
  // Counted before the controller is looked up, so posts that are later ignored still show in
  // received().
  ++received_;
  if (auto controller = controller_.lock()) {
    controller->deliver(page_, name, json);
  }
}

void QtChannelBridge::refused(const QString& name) {
  ++received_;
  if (auto controller = controller_.lock()) {
    controller->refuse(page_, name);
  }
}

void QtChannelBridge::connected() {
  // Overwritten each time a document's channel comes up, so it describes the latest one only.
  connectedAddress_ = committedAddress(page_);
}

// The script's source stays empty here, which is how updateChannelScript() knows that nothing has
// been inserted yet.
QtUserContentController::QtUserContentController(std::shared_ptr<QWebEngineProfile> profile)
    : profile_(std::move(profile)) {
  channelScript_.setName(QStringLiteral("donivera-channels"));
  channelScript_.setInjectionPoint(QWebEngineScript::DocumentCreation);
  channelScript_.setWorldId(QWebEngineScript::MainWorld);
  channelScript_.setRunsOnSubFrames(false);
}

QtUserContentController::~QtUserContentController() = default;

void QtUserContentController::addScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> handler,
                                                      const std::string& name) {
  if (reuseOpenChannel(channels_, handler, name)) {
    return;
  }
  // Appending to a std::list leaves existing elements in place, so a Channel pointer held by
  // deliver() stays valid if a handler adds another channel.
  channels_.push_back(Channel{std::move(handler), name});
  updateChannelScript();
}

void QtUserContentController::updateChannelScript() {
  QStringList names;
  for (const auto& channel : channels_) {
    names.push_back(QString::fromStdString(channel.name));
  }
  QWebEngineScriptCollection* scripts = profile_->scripts();
  if (!channelScript_.sourceCode().isEmpty()) {
    // Removal has to come before the source changes, because the collection finds a script by
    // comparing it with the one given. Adding "a" and then "b" thus replaces the script for ["a"]
    // with one for ["a","b"]. Documents already loaded keep the script they started with.
    scripts->remove(channelScript_);
  }
  channelScript_.setSourceCode(channelSource(names));
  scripts->insert(channelScript_);
}

void QtUserContentController::addUserScript(const UserScript& script) {
  QWebEngineScript s;
  s.setSourceCode(QString::fromStdString(script.source));
  s.setInjectionPoint(script.injectionTime == UserScript::InjectionTime::AtDocumentStart
                          ? QWebEngineScript::DocumentCreation
                          : QWebEngineScript::DocumentReady);
  s.setWorldId(QWebEngineScript::MainWorld);
  s.setRunsOnSubFrames(!script.forMainFrameOnly);
  profile_->scripts()->insert(s);
}

void QtUserContentController::attach(QWebEnginePage* page) {
  auto* channel = new QWebChannel(page);
  // The controller must already be owned by a shared_ptr: otherwise weak_from_this() is empty and
  // the bridge drops every post.
  channel->registerObject(QString::fromLatin1(kBridgeName),
                          new QtChannelBridge(page, weak_from_this()));
  // The same world as the channel script, which would otherwise find no transport and return
  // early.
  page->setWebChannel(channel, QWebEngineScript::MainWorld);
}

const QtUserContentController::Channel*
QtUserContentController::channel(const QString& name) const {
  const std::string wanted = name.toStdString();
  for (const auto& c : channels_) {
    if (c.name == wanted) {
      return &c;
    }
  }
  return nullptr;
}

bool QtUserContentController::admitted(const QWebEnginePage* page) const {
  // On a step back from B to A, the entry is already A while B can still post; a rule that passes
  // only A rejects B by its committed address.
  return !senders_ || (senders_(committedAddress(page)) && senders_(historyAddress(page)));
}

void QtUserContentController::deliver(const QWebEnginePage* page, const QString& name,
                                      const QString& json) {
  // Asked before the value is touched: a page that may not post costs nothing to ignore.
  if (!admitted(page)) {
    return;
  }
  const Channel* open = channel(name);
  // The strong reference keeps the handler alive until delivery ends, even if its owner lets go
  // meanwhile.
  auto handler = open != nullptr ? open->handler.lock() : nullptr;
  if (!handler) {
    return;
  }
  auto body = scriptValueFromPost(json);
  if (!body) {
    reportOversizedMessage(open->name);
    return;
  }
  const ScriptMessage message{open->name, std::move(*body)};
  // Qt's frames are C++ we do not own: nothing a handler throws may unwind through them.
  deliverMessage(*handler, *this, message);
}

void QtUserContentController::refuse(const QWebEnginePage* page, const QString& name) {
  // Only a channel that is open, from a page that may post: a page must not make us write what
  // it likes.
  if (admitted(page)) {
    // Only the name is looked up, so a refusal is reported even when the channel's handler has
    // expired, whereas deliver() stays silent then.
    if (const Channel* open = channel(name)) {
      reportOversizedMessage(open->name);
    }
  }
}

} // namespace donivera::platform::internal
