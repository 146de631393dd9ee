// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/WebView.h"
#include "donivera/platform/webkitgtk/GtkView.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <webkit2/webkit2.h>

namespace donivera::platform {

namespace internal {
class WebViewSignals;
}

class GtkWebViewConfiguration;

/// A WebKitWebView. When its configuration names an extra authority, a page of that authority's
/// host whose certificate it signed is trusted too; nothing else is.
///
/// @par Thread safety
/// The GTK main thread only.
class GtkWebView : public GtkView, public WebView {
public:
  /// A new WebKitWebView at `frame` over `configuration`'s web context and scripts.
  static std::shared_ptr<GtkWebView> make(Rect frame,
                                          std::shared_ptr<GtkWebViewConfiguration> configuration);
  ~GtkWebView() override;

  void load(const std::string& address) override;
  void setLoadFailureHandler(LoadFailureHandler handler) override;
  std::shared_ptr<WebViewConfiguration> configuration() const override;
  std::string currentAddress() const override;

  /// The WebKit view itself, owned by this view.
  WebKitWebView* webKitView() const { return WEBKIT_WEB_VIEW(widget()); }

  /// The certificates accepted through an extra authority so far, with their host.
  static std::vector<std::pair<std::string, GTlsCertificate*>>& acceptedCertificates();

private:
  GtkWebView(GtkWidget* view, Rect frame, std::shared_ptr<GtkWebViewConfiguration> configuration);

  std::shared_ptr<GtkWebViewConfiguration> configuration_;
  std::unique_ptr<internal::WebViewSignals> signals_;
};

} // namespace donivera::platform
