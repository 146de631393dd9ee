// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>

namespace donivera::platform {

class UserContentController;

/// What a web view is created with.
///
/// @par Thread safety
/// UI thread only.
class WebViewConfiguration {
public:
  virtual ~WebViewConfiguration() = default;

  /// Never null; the same controller for the life of the configuration.
  virtual std::shared_ptr<UserContentController> userContentController() const = 0;
};

} // namespace donivera::platform
