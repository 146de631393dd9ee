// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/WebView.h"
#include "donivera/platform/qtwebengine/QtView.h"

#include <QWebEngineView>
#include <memory>
#include <string>

namespace donivera::platform {

class QtWebViewConfiguration;

/// A QWebEngineView with a page of its configuration's profile. When the configuration names an
/// extra authority, a page of that authority's host whose certificate it signed is trusted too;
/// nothing else is.
///
/// The view deletes its widget when that is in no parent; a parent keeps it, and its page, for as
/// long as the parent wants.
///
/// @par Thread safety
/// The Qt GUI thread only.
class QtWebView : public QtView, public WebView {
public:
  /// A web view at `frame`, in no parent yet, loading through `configuration`'s profile.
  static std::shared_ptr<QtWebView> make(Rect frame,
                                         std::shared_ptr<QtWebViewConfiguration> configuration);
  ~QtWebView() override;

  void load(const std::string& address) override;
  void setLoadFailureHandler(LoadFailureHandler handler) override;
  std::shared_ptr<WebViewConfiguration> configuration() const override;
  std::string currentAddress() const override;

  /// The Qt WebEngine view this view stands for; null once Qt has deleted it.
  QWebEngineView* webEngineView() const;
  /// Whether a load is under way.
  bool isLoading() const;

private:
  struct Hooks;
  QtWebView(QWebEngineView* view, Rect frame,
            std::shared_ptr<QtWebViewConfiguration> configuration);

  std::shared_ptr<QtWebViewConfiguration> configuration_;
  std::shared_ptr<Hooks> hooks_;
};

} // namespace donivera::platform
