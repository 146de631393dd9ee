// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/View.h"

#include <gtk/gtk.h>
#include <memory>
#include <vector>

namespace donivera::platform {

/// A view over a GTK 4 widget. A GtkFixed is the view that places children: each at its frame,
/// in its own coordinates, later children drawn over earlier ones. So a container's parent view is
/// the GtkFixed it sits in; a widget in any other parent has none.
///
/// @par Thread safety
/// The GTK main thread only.
class Gtk4View : public virtual View, public std::enable_shared_from_this<Gtk4View> {
public:
  /// The one view over `widget` while it is in use. A widget in a GtkFixed has its place there as
  /// frame; any other starts with `frame` (used when it is added to a GtkFixed).
  static std::shared_ptr<Gtk4View> wrap(GtkWidget* widget, Rect frame = {});
  ~Gtk4View() override;

  /// The GTK widget this view stands for.
  GtkWidget* widget() const { return widget_; }

  Rect frame() const override;
  /// Moves and sizes the widget in its GtkFixed, or keeps the frame for when it gets into one.
  void setFrame(Rect frame);
  std::shared_ptr<View> superview() const override;
  /// A GtkFixed puts the child at its frame, in front; a GtkBox appends it; a GtkWindow without a
  /// child takes it as its child; any other widget takes no children. Only GTK 4 views are taken.
  void addSubview(const std::shared_ptr<View>& child) override;
  std::vector<std::shared_ptr<View>> subviews() const override;
  std::shared_ptr<WebViewFactory> webViewFactory() const override;

protected:
  /// Takes a reference on `widget` for as long as the view lives.
  Gtk4View(GtkWidget* widget, Rect frame);
  /// Makes `view` the one found by `wrap` for its widget.
  static void remember(const std::shared_ptr<Gtk4View>& view);

private:
  GtkWidget* widget_;
  Rect frame_;
};

} // namespace donivera::platform
