// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/qtwebengine/QtWebViewFactory.h"

#include "donivera/platform/qtwebengine/QtWebView.h"
#include "donivera/platform/qtwebengine/QtWebViewConfiguration.h"

namespace donivera::platform {

// Turns platform-neutral web view requests into Qt WebEngine objects through one process-wide
// factory, made on the first call; a configuration made here is what the web view call expects
// back.
std::shared_ptr<QtWebViewFactory> QtWebViewFactory::shared() {
  static const auto factory = std::make_shared<QtWebViewFactory>();
  return factory;
}

std::shared_ptr<WebViewConfiguration> QtWebViewFactory::makeConfiguration() {
  return std::make_shared<QtWebViewConfiguration>();
}

std::shared_ptr<WebView>
QtWebViewFactory::makeWebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration) {
  // The cast shares ownership with the caller's pointer, and a null or foreign configuration gives
  // null here, before any widget is created.
  auto qt = std::dynamic_pointer_cast<QtWebViewConfiguration>(configuration);
  if (!qt) {
    return nullptr;
  }
  return QtWebView::make(frame, std::move(qt));
}

} // namespace donivera::platform
