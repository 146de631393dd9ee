// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/WebViewFactory.h"

#include <memory>

namespace donivera::platform {

/// Makes WebKitGTK configurations and web views.
///
/// @par Thread safety
/// The GTK main thread only.
class GtkWebViewFactory : public WebViewFactory {
public:
  /// The factory of every GTK view.
  static std::shared_ptr<GtkWebViewFactory> shared();

  std::shared_ptr<WebViewConfiguration> makeConfiguration() override;
  /// Null when `configuration` is not one of this factory's.
  std::shared_ptr<WebView>
  makeWebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration) override;
};

} // namespace donivera::platform
