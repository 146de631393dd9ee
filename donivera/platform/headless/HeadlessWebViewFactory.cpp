// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/headless/HeadlessWebViewFactory.h"

#include "donivera/platform/headless/HeadlessWebView.h"
#include "donivera/platform/headless/HeadlessWebViewConfiguration.h"

namespace donivera::platform {

// Hands out one factory for the whole process, which creates headless configurations and web views
// and adds no state of its own. The static local is built once, on the first call, even when
// threads race for it.
std::shared_ptr<HeadlessWebViewFactory> HeadlessWebViewFactory::shared() {
  static const auto factory = std::make_shared<HeadlessWebViewFactory>();
  return factory;
}

std::shared_ptr<WebViewConfiguration> HeadlessWebViewFactory::makeConfiguration() {
  return std::make_shared<HeadlessWebViewConfiguration>();
}

std::shared_ptr<WebView>
HeadlessWebViewFactory::makeWebView(Rect frame,
                                    std::shared_ptr<WebViewConfiguration> configuration) {
  return HeadlessWebView::make(frame, std::move(configuration));
}

} // namespace donivera::platform
