// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/webkitgtk/GtkWebViewFactory.h"

#include "donivera/platform/webkitgtk/GtkWebView.h"
#include "donivera/platform/webkitgtk/GtkWebViewConfiguration.h"

namespace donivera::platform {

// Hands out one process-wide factory and ties its two products together: makeWebView accepts a
// configuration only if it is of the type makeConfiguration creates, then passes it to GtkWebView.
std::shared_ptr<GtkWebViewFactory> GtkWebViewFactory::shared() {
  static const auto factory = std::make_shared<GtkWebViewFactory>();
  return factory;
}

std::shared_ptr<WebViewConfiguration> GtkWebViewFactory::makeConfiguration() {
  return std::make_shared<GtkWebViewConfiguration>();
}

std::shared_ptr<WebView>
GtkWebViewFactory::makeWebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration) {
  // A null pointer and a configuration of another class both cast to null, so either gives a null
  // view.
  auto gtk = std::dynamic_pointer_cast<GtkWebViewConfiguration>(configuration);
  if (!gtk) {
    return nullptr;
  }
  return GtkWebView::make(frame, std::move(gtk));
}

} // namespace donivera::platform
