// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/WebViewFactory.h"

#include <memory>

namespace donivera::platform {

/// Makes Qt WebEngine configurations and web views.
///
/// Chromium's sandbox does not start in a program run as root; the library leaves it on; a host
/// that runs as root on purpose sets QTWEBENGINE_DISABLE_SANDBOX=1 in its environment.
///
/// @par Thread safety
/// The Qt GUI thread only, with a QApplication made before the first call.
class QtWebViewFactory : public WebViewFactory {
public:
  /// The factory of every Qt view.
  static std::shared_ptr<QtWebViewFactory> shared();

  std::shared_ptr<WebViewConfiguration> makeConfiguration() override;
  /// Null when `configuration` is not one of this factory's.
  std::shared_ptr<WebView>
  makeWebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration) override;
};

} // namespace donivera::platform
