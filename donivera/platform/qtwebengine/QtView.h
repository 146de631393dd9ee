// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/View.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

namespace donivera::platform {

/// A view over a QWidget. Any widget places its child widgets where they are told, later ones
/// drawn over earlier ones, so a view's parent is its parent widget; a window has none.
///
/// @par Thread safety
/// The Qt GUI thread only.
class QtView : public virtual View, public std::enable_shared_from_this<QtView> {
public:
  /// The one view over `widget` while it is in use. A widget in a parent has its geometry there
  /// as frame; a window starts with `frame` (used when it is added to a parent).
  static std::shared_ptr<QtView> wrap(QWidget* widget, Rect frame = {});
  ~QtView() override;

  /// The widget this view stands for; null once Qt has deleted it.
  QWidget* widget() const { return widget_; }

  Rect frame() const override;
  /// Moves and sizes the widget in its parent, or keeps the frame for when it gets one.
  void setFrame(Rect frame);
  std::shared_ptr<View> superview() const override;
  /// Makes `child`'s widget a child of this one at its frame, shown and raised above its
  /// siblings. Only Qt views are taken.
  void addSubview(const std::shared_ptr<View>& child) override;
  /// The child widgets, back to front.
  std::vector<std::shared_ptr<View>> subviews() const override;
  std::shared_ptr<WebViewFactory> webViewFactory() const override;

protected:
  /// A view over `widget`; for `wrap` and subclasses.
  QtView(QWidget* widget, Rect frame);
  /// Makes `view` the one found by `wrap` for its widget.
  static void remember(const std::shared_ptr<QtView>& view);

private:
  QPointer<QWidget> widget_;
  Rect frame_;
};

} // namespace donivera::platform
