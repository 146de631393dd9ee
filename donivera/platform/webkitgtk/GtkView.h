// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/View.h"

#include <gtk/gtk.h>
#include <memory>
#include <vector>

namespace donivera::platform {

/// A view over a GTK 3 widget. A GtkFixed is the view that places children: each at its frame,
/// in its own coordinates, later children drawn over earlier ones. So a container's parent view is
/// the GtkFixed it sits in; a widget in any other parent has none.
///
/// @par Thread safety
/// The GTK main thread only.
class GtkView : public virtual View, public std::enable_shared_from_this<GtkView> {
public:
  /// The one view over `widget` while it is in use. A widget in a GtkFixed has its place there as
  /// frame; any other starts with `frame` (used when it is added to a GtkFixed).
  static std::shared_ptr<GtkView> wrap(GtkWidget* widget, Rect frame = {});
  ~GtkView() override;

  /// The GTK widget, which the view holds a reference to for its whole life.
  GtkWidget* widget() const { return widget_; }

  Rect frame() const override;
  /// Moves and sizes the widget in its GtkFixed, or keeps the frame for when it gets into one.
  void setFrame(Rect frame);
  std::shared_ptr<View> superview() const override;
  /// A GtkFixed puts the child at its frame, in front; another GtkContainer adds it its own way;
  /// any other widget takes no children. Only GTK views are taken.
  void addSubview(const std::shared_ptr<View>& child) override;
  std::vector<std::shared_ptr<View>> subviews() const override;
  std::shared_ptr<WebViewFactory> webViewFactory() const override;

protected:
  /// Takes a reference to `widget` (sinking a floating one); for `wrap` and subclasses.
  GtkView(GtkWidget* widget, Rect frame);
  /// Makes `view` the one found by `wrap` for its widget.
  static void remember(const std::shared_ptr<GtkView>& view);

private:
  GtkWidget* widget_;
  Rect frame_;
};

} // namespace donivera::platform
