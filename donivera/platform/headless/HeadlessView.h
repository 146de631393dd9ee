// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/View.h"

#include <memory>
#include <vector>

namespace donivera::platform {

/// An in-memory view: it keeps its frame, its parent and its children, and draws nothing.
/// For tests, and for hosts without a display.
///
/// @par Thread safety
/// One thread at a time.
class HeadlessView : public virtual View, public std::enable_shared_from_this<HeadlessView> {
public:
  /// A new view at `frame`, without a parent.
  static std::shared_ptr<HeadlessView> make(Rect frame = {});

  Rect frame() const override { return frame_; }
  /// Moves or resizes the view.
  void setFrame(Rect frame) { frame_ = frame; }
  std::shared_ptr<View> superview() const override { return superview_.lock(); }
  /// Takes only headless views; anything else is left where it is.
  void addSubview(const std::shared_ptr<View>& child) override;
  std::vector<std::shared_ptr<View>> subviews() const override;
  /// Takes the view out of its parent.
  void removeFromSuperview();
  std::shared_ptr<WebViewFactory> webViewFactory() const override;

protected:
  /// For `make` and subclasses: views live in a `std::shared_ptr`.
  explicit HeadlessView(Rect frame) : frame_(frame) {}

private:
  Rect frame_;
  std::weak_ptr<HeadlessView> superview_;
  std::vector<std::shared_ptr<HeadlessView>> children_;
};

} // namespace donivera::platform
