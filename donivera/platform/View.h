// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/Rect.h"

#include <memory>
#include <vector>

namespace donivera::platform {

class WebViewFactory;

/// A view in a tree of views: a rectangle in its parent's coordinates, a parent or none, and
/// children from back to front.
///
/// @par Thread safety
/// UI thread only.
class View {
public:
  virtual ~View() = default;

  /// Where the view lies, in its parent's coordinates.
  virtual Rect frame() const = 0;
  /// The parent view, or null.
  virtual std::shared_ptr<View> superview() const = 0;
  /// Makes `child` the frontmost child at its frame. A child of this view stays a single child and
  /// comes to the front; a child of another view moves here.
  virtual void addSubview(const std::shared_ptr<View>& child) = 0;
  /// The children, back to front.
  virtual std::vector<std::shared_ptr<View>> subviews() const = 0;

  /// Makes web views of this view's toolkit, which can become its children or its siblings.
  virtual std::shared_ptr<WebViewFactory> webViewFactory() const = 0;
};

} // namespace donivera::platform
