// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/WebViewFactory.h"

#include <memory>

namespace donivera::platform {

/// Makes headless configurations and web views.
///
/// @par Thread safety
/// Any thread; what it makes is used from one thread at a time.
class HeadlessWebViewFactory : public WebViewFactory {
public:
  /// The factory of every headless view.
  static std::shared_ptr<HeadlessWebViewFactory> shared();

  std::shared_ptr<WebViewConfiguration> makeConfiguration() override;
  std::shared_ptr<WebView>
  makeWebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration) override;
};

} // namespace donivera::platform
