// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/Rect.h"

#include <memory>

namespace donivera::platform {

class WebView;
class WebViewConfiguration;

/// Makes the configurations and web views of one toolkit.
///
/// @par Thread safety
/// UI thread only.
class WebViewFactory {
public:
  virtual ~WebViewFactory() = default;

  /// A fresh configuration with the toolkit's defaults.
  virtual std::shared_ptr<WebViewConfiguration> makeConfiguration() = 0;
  /// A web view at `frame` using `configuration` (one of this factory's), in no view yet.
  virtual std::shared_ptr<WebView>
  makeWebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration) = 0;
};

} // namespace donivera::platform
