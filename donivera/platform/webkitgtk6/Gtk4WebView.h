// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/WebView.h"
#include "donivera/platform/webkitgtk6/Gtk4View.h"

#include <memory>
#include <string>
#include <webkit/webkit.h>

namespace donivera::platform {

namespace internal {
class WebViewSignals;
}

class Gtk4WebViewConfiguration;

/// A WebKitGTK 6 WebKitWebView. When its configuration names an extra authority, a page of that
/// authority's host whose certificate it signed is trusted too; nothing else is.
///
/// @par Thread safety
/// The GTK main thread only.
class Gtk4WebView : public Gtk4View, public WebView {
public:
  /// A web view at `frame`, in no parent yet, loading through `configuration`'s session.
  static std::shared_ptr<Gtk4WebView> make(Rect frame,
                                           std::shared_ptr<Gtk4WebViewConfiguration> configuration);
  ~Gtk4WebView() override;

  void load(const std::string& address) override;
  void setLoadFailureHandler(LoadFailureHandler handler) override;
  std::shared_ptr<WebViewConfiguration> configuration() const override;
  std::string currentAddress() const override;

  /// The WebKit view this view stands for.
  WebKitWebView* webKitView() const { return WEBKIT_WEB_VIEW(widget()); }

private:
  Gtk4WebView(GtkWidget* view, Rect frame, std::shared_ptr<Gtk4WebViewConfiguration> configuration);

  std::shared_ptr<Gtk4WebViewConfiguration> configuration_;
  std::unique_ptr<internal::WebViewSignals> signals_;
};

} // namespace donivera::platform
