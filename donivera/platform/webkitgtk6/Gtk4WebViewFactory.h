// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/WebViewFactory.h"

#include <memory>

namespace donivera::platform {

/// Makes WebKitGTK 6 configurations and web views.
///
/// @par Thread safety
/// The GTK main thread only.
class Gtk4WebViewFactory : public WebViewFactory {
public:
  /// The factory of every GTK 4 view.
  static std::shared_ptr<Gtk4WebViewFactory> shared();

  std::shared_ptr<WebViewConfiguration> makeConfiguration() override;
  /// Null when `configuration` is not one of this factory's.
  std::shared_ptr<WebView>
  makeWebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration) override;
};

} // namespace donivera::platform
