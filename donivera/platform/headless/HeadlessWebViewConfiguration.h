// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/WebViewConfiguration.h"
#include "donivera/platform/headless/HeadlessUserContentController.h"

#include <memory>

namespace donivera::platform {

/// A configuration with an in-memory user content controller.
class HeadlessWebViewConfiguration : public WebViewConfiguration {
public:
  std::shared_ptr<UserContentController> userContentController() const override {
    return controller_;
  }
  /// The same controller as `userContentController()`, with its headless operations.
  const std::shared_ptr<HeadlessUserContentController>& headlessController() const {
    return controller_;
  }

private:
  std::shared_ptr<HeadlessUserContentController> controller_ =
      std::make_shared<HeadlessUserContentController>();
};

} // namespace donivera::platform
