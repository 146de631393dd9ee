// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/View.h"

#include <memory>
#include <string>

namespace donivera::platform {

class WebViewConfiguration;

/// A view that shows web pages.
///
/// @par Thread safety
/// UI thread only.
class WebView : public virtual View {
public:
  /// Replaces the page with the one at `address` (an absolute, escaped address). Returns at once;
  /// the outcome of the load is not reported.
  virtual void load(const std::string& address) = 0;

  /// The configuration the view was created with.
  virtual std::shared_ptr<WebViewConfiguration> configuration() const = 0;

  /// The address of the document the view shows now: the last one committed, so a load that has
  /// only started does not count yet. Empty before the first.
  virtual std::string currentAddress() const = 0;
};

} // namespace donivera::platform
