// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/UserContentController.h"
#include "donivera/platform/WebViewConfiguration.h"

#include <QObject>
#include <QString>
#include <QWebEngineScript>
#include <list>
#include <memory>
#include <string>

class QWebEnginePage;
class QWebEngineProfile;

namespace donivera::platform::internal {

class QtUserContentController;

/// The object a page's channels post to, over the page's QWebChannel: one per page.
class QtChannelBridge : public QObject {
  Q_OBJECT
public:
  QtChannelBridge(QWebEnginePage* page, std::weak_ptr<QtUserContentController> controller);

  /// `json` is `[value]`, the value already copied within the budget in the page.
  Q_INVOKABLE void post(const QString& name, const QString& json);
  /// The page refused a message on `name` for its size.
  Q_INVOKABLE void refused(const QString& name);
  /// The page's channel is up and every post it queued before that has been handled.
  Q_INVOKABLE void connected();

  /// How many posts and refusals reached the bridge, read or not.
  std::size_t received() const { return received_; }
  /// The committed address of the page when its channel came up last; empty before.
  const std::string& connectedAddress() const { return connectedAddress_; }

private:
  QWebEnginePage* page_; // the bridge's parent
  std::weak_ptr<QtUserContentController> controller_;
  std::size_t received_ = 0;
  std::string connectedAddress_;
};

/// Channels and user scripts over a QWebEngineProfile's scripts, for the Qt WebEngine backend.
/// Pages get `window.webkit.messageHandlers.<name>.postMessage` from one script that runs before
/// the page's own: it copies the value within the message budget (refusing a larger one in the
/// page), and sends it over Qt's web channel. A posted value arrives as a ScriptValue: strings,
/// numbers, booleans, arrays, objects (by their own enumerable properties, keys sorted) and null.
///
/// Each page has its own bridge, so the rule is asked about the page that posted: both the
/// document it committed last and its current history entry must pass, since the entry moves
/// ahead on a step in history while the old document can still post.
///
/// The Qt GUI thread only; handlers are called there.
class QtUserContentController : public UserContentController,
                                public std::enable_shared_from_this<QtUserContentController> {
public:
  explicit QtUserContentController(std::shared_ptr<QWebEngineProfile> profile);
  ~QtUserContentController() override;
  QtUserContentController(const QtUserContentController&) = delete;
  QtUserContentController& operator=(const QtUserContentController&) = delete;

  void addScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> handler,
                               const std::string& name) override;
  void addUserScript(const UserScript& script) override;

  /// The rule every sender must pass; empty admits every page.
  void setMessageSenders(MessageSenderRule rule) { senders_ = std::move(rule); }
  /// Gives `page` its web channel and bridge.
  void attach(QWebEnginePage* page);

  /// From the bridge: `page` posted `json` on `name`.
  void deliver(const QWebEnginePage* page, const QString& name, const QString& json);
  /// From the bridge: `page` refused a message on `name`.
  void refuse(const QWebEnginePage* page, const QString& name);

private:
  struct Channel {
    std::weak_ptr<ScriptMessageHandler> handler;
    std::string name;
  };
  bool admitted(const QWebEnginePage* page) const;
  const Channel* channel(const QString& name) const;
  void updateChannelScript();

  std::shared_ptr<QWebEngineProfile> profile_;
  std::list<Channel> channels_;
  QWebEngineScript channelScript_;
  MessageSenderRule senders_;
};

} // namespace donivera::platform::internal
