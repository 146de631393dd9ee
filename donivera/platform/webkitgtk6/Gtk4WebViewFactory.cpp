// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/webkitgtk6/Gtk4WebViewFactory.h"

#include "donivera/platform/webkitgtk6/Gtk4WebView.h"
#include "donivera/platform/webkitgtk6/Gtk4WebViewConfiguration.h"

namespace donivera::platform {

// Hands out one factory, created on first use, that makes configurations and builds web views from
// them. A configuration from makeConfiguration is the kind makeWebView accepts back.
std::shared_ptr<Gtk4WebViewFactory> Gtk4WebViewFactory::shared() {
  static const auto factory = std::make_shared<Gtk4WebViewFactory>();
  return factory;
}

std::shared_ptr<WebViewConfiguration> Gtk4WebViewFactory::makeConfiguration() {
  return std::make_shared<Gtk4WebViewConfiguration>();
}

std::shared_ptr<WebView>
Gtk4WebViewFactory::makeWebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration) {
  // A null configuration also casts to null, so make, which dereferences its argument at once,
  // isn't reached with one.
  auto gtk = std::dynamic_pointer_cast<Gtk4WebViewConfiguration>(configuration);
  if (!gtk) {
    return nullptr;
  }
  return Gtk4WebView::make(frame, std::move(gtk));
}

} // namespace donivera::platform
