// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/webkitgtk6/Gtk4View.h"

#include "donivera/platform/webkitcommon/internal/ViewRegistry.h"
#include "donivera/platform/webkitgtk6/Gtk4WebViewFactory.h"

namespace donivera::platform {
namespace {

// Presents GTK 4 widgets as views, looking each one up in a registry before making a new view.
// Position comes from the GtkFixed parent when there is one and from the stored frame_ otherwise,
// with this helper telling the two apart. GTK 4 has no common container class, so addSubview and
// takeOut choose a call by widget type: fixed, box or window. The view tree is not stored;
// superview and subviews read it from GTK each time.
GtkFixed* fixedParent(GtkWidget* widget) {
  GtkWidget* parent = gtk_widget_get_parent(widget);
  return parent != nullptr && GTK_IS_FIXED(parent) ? GTK_FIXED(parent) : nullptr;
}

// Takes `widget` out of whatever holds it, by that parent's own call, so its bookkeeping holds.
void takeOut(GtkWidget* widget) {
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (parent == nullptr) {
    return;
  }
  if (GTK_IS_FIXED(parent)) {
    gtk_fixed_remove(GTK_FIXED(parent), widget);
  } else if (GTK_IS_BOX(parent)) {
    gtk_box_remove(GTK_BOX(parent), widget);
  } else if (GTK_IS_WINDOW(parent)) {
    // A window gives up its child by having it set to null.
    gtk_window_set_child(GTK_WINDOW(parent), nullptr);
  } else {
    gtk_widget_unparent(widget);
  }
}

} // namespace

Gtk4View::Gtk4View(GtkWidget* widget, Rect frame) : widget_(widget), frame_(frame) {
  g_object_ref_sink(widget_);
}

Gtk4View::~Gtk4View() {
  g_object_unref(widget_);
}

std::shared_ptr<Gtk4View> Gtk4View::wrap(GtkWidget* widget, Rect frame) {
  if (widget == nullptr) {
    return nullptr;
  }
  if (auto known = internal::ViewRegistry<Gtk4View>::known(widget)) {
    return known;
  }
  std::shared_ptr<Gtk4View> view(new Gtk4View(widget, frame));
  // Replaces the frame passed in with the widget's real place if it already sits in a GtkFixed;
  // the passed width and height still fill any axis without a size request.
  view->frame_ = view->frame();
  remember(view);
  return view;
}

void Gtk4View::remember(const std::shared_ptr<Gtk4View>& view) {
  internal::ViewRegistry<Gtk4View>::remember(view->widget_, view);
}

Rect Gtk4View::frame() const {
  GtkFixed* fixed = fixedParent(widget_);
  if (fixed == nullptr) {
    return frame_;
  }
  // GTK 4.8's gtk_fixed_get_child_position reads 0, 0 for every child; the transform it keeps
  // holds the place.
  float x = 0;
  float y = 0;
  // Without a transform the place stays 0, 0. The conversion below is only valid for a plain
  // translation, which is what gtk_fixed_put and gtk_fixed_move set.
  if (GskTransform* place = gtk_fixed_get_child_transform(fixed, widget_)) {
    gsk_transform_to_translate(place, &x, &y);
  }
  int width = -1;
  int height = -1;
  gtk_widget_get_size_request(widget_, &width, &height);
  return {x, y, width < 0 ? frame_.width : double(width),
          height < 0 ? frame_.height : double(height)};
}

void Gtk4View::setFrame(Rect frame) {
  frame_ = frame;
  if (GtkFixed* fixed = fixedParent(widget_)) {
    // The position keeps its fraction here while the size is cut to whole pixels: a frame at 10.5
    // with width 300.9 reads back as 10.5 and 300.
    gtk_fixed_move(fixed, widget_, frame.x, frame.y);
  }
  gtk_widget_set_size_request(widget_, int(frame.width), int(frame.height));
}

std::shared_ptr<View> Gtk4View::superview() const {
  GtkFixed* fixed = fixedParent(widget_);
  return fixed != nullptr ? wrap(GTK_WIDGET(fixed)) : nullptr;
}

void Gtk4View::addSubview(const std::shared_ptr<View>& child) {
  auto view = std::dynamic_pointer_cast<Gtk4View>(child);
  if (!view || view.get() == this) {
    return;
  }
  GtkWidget* widget = view->widget_;
  const bool window = GTK_IS_WINDOW(widget_);
  if (!GTK_IS_FIXED(widget_) && !GTK_IS_BOX(widget_) && !window) {
    return;
  }
  // Checked before anything is moved, so a refused child stays with its present parent. The
  // window's own current child passes and is simply set again.
  if (window && gtk_window_get_child(GTK_WINDOW(widget_)) != nullptr &&
      gtk_window_get_child(GTK_WINDOW(widget_)) != widget) {
    return; // holds one child already: taking the new one out of its place would lose it
  }
  // Taken while the child still has its old parent, since the place kept by a GtkFixed can no
  // longer be read after takeOut.
  const Rect frame = view->frame();
  // Taking the child out and putting it back is what brings it to the front of a GtkFixed.
  g_object_ref(widget);
  takeOut(widget);
  if (GTK_IS_FIXED(widget_)) {
    gtk_fixed_put(GTK_FIXED(widget_), widget, frame.x, frame.y);
  } else if (GTK_IS_BOX(widget_)) {
    gtk_box_append(GTK_BOX(widget_), widget);
  } else {
    gtk_window_set_child(GTK_WINDOW(widget_), widget);
  }
  // Box and window calls take no geometry, so this records the frame and requests the size; in a
  // GtkFixed it also repeats the position just given.
  view->setFrame(frame);
  gtk_widget_set_visible(widget, TRUE);
  g_object_unref(widget);
}

std::vector<std::shared_ptr<View>> Gtk4View::subviews() const {
  std::vector<std::shared_ptr<View>> out;
  // Walks GTK's own child list, so children that were not added through addSubview are returned
  // too, and a widget without children gives an empty vector.
  for (GtkWidget* c = gtk_widget_get_first_child(widget_); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    out.push_back(wrap(c));
  }
  return out;
}

std::shared_ptr<WebViewFactory> Gtk4View::webViewFactory() const {
  return Gtk4WebViewFactory::shared();
}

} // namespace donivera::platform
