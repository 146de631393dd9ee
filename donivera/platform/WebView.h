// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/View.h"

#include <functional>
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
  /// Told of a load that failed: the address it was loading and the web view's own words for why.
  using LoadFailureHandler =
      std::function<void(const std::string& address, const std::string& error)>;

  /// Replaces the page with the one at `address` (an absolute, escaped address). Returns at once;
  /// a load that fails is reported to the load failure handler.
  virtual void load(const std::string& address) = 0;

  /// Replaces the handler told of each failed load, on the UI thread; an empty one hears nothing.
  /// A load that another load replaced before it ended is no failure.
  virtual void setLoadFailureHandler(LoadFailureHandler handler) = 0;

  /// The configuration the view was created with.
  virtual std::shared_ptr<WebViewConfiguration> configuration() const = 0;

  /// The address of the document the view shows now: the last one committed, so a load that has
  /// only started does not count yet. Empty before the first.
  virtual std::string currentAddress() const = 0;
};

} // namespace donivera::platform
