// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/webkitgtk/GtkView.h"

#include "donivera/platform/webkitcommon/internal/ViewRegistry.h"
#include "donivera/platform/webkitgtk/GtkWebViewFactory.h"

namespace donivera::platform {
namespace {

// Presents GTK 3 widgets as views, with wrap asking a registry for a widget's view before it
// builds a new one. While the parent is a GtkFixed, the position is read from that container;
// otherwise the stored frame_ answers, and this helper decides which. setFrame updates both, so a
// frame set early waits in frame_ until addSubview gives the widget a place. superview and
// subviews store no tree: they wrap the neighbouring widgets on demand.
GtkFixed* fixedParent(GtkWidget* widget) {
  GtkWidget* parent = gtk_widget_get_parent(widget);
  return parent != nullptr && GTK_IS_FIXED(parent) ? GTK_FIXED(parent) : nullptr;
}

} // namespace

GtkView::GtkView(GtkWidget* widget, Rect frame) : widget_(widget), frame_(frame) {
  // A new widget's floating reference becomes the view's own here, and an already owned widget
  // gains one more, so the destructor's single unref balances both cases.
  g_object_ref_sink(widget_);
}

GtkView::~GtkView() {
  g_object_unref(widget_);
}

std::shared_ptr<GtkView> GtkView::wrap(GtkWidget* widget, Rect frame) {
  if (widget == nullptr) {
    return nullptr;
  }
  if (auto known = internal::ViewRegistry<GtkView>::known(widget)) {
    return known;
  }
  std::shared_ptr<GtkView> view(new GtkView(widget, frame));
  // Needs frame_ already set, since missing sizes come from it: a child at 10, 20 with no size
  // request, wrapped with a 300 by 200 frame, gets {10, 20, 300, 200}.
  view->frame_ = view->frame();
  remember(view);
  return view;
}

void GtkView::remember(const std::shared_ptr<GtkView>& view) {
  internal::ViewRegistry<GtkView>::remember(view->widget_, view);
}

Rect GtkView::frame() const {
  GtkFixed* fixed = fixedParent(widget_);
  if (fixed == nullptr) {
    return frame_;
  }
  int x = 0;
  int y = 0;
  gtk_container_child_get(GTK_CONTAINER(fixed), widget_, "x", &x, "y", &y, nullptr);
  int width = -1;
  int height = -1;
  // GTK reports -1 for an axis with no request, so each axis falls back on its own: 120 by -1 over
  // a stored 300 by 200 gives 120 by 200.
  gtk_widget_get_size_request(widget_, &width, &height);
  return {double(x), double(y), width < 0 ? frame_.width : double(width),
          height < 0 ? frame_.height : double(height)};
}

void GtkView::setFrame(Rect frame) {
  frame_ = frame;
  if (GtkFixed* fixed = fixedParent(widget_)) {
    gtk_fixed_move(fixed, widget_, int(frame.x), int(frame.y));
  }
  gtk_widget_set_size_request(widget_, int(frame.width), int(frame.height));
}

std::shared_ptr<View> GtkView::superview() const {
  GtkFixed* fixed = fixedParent(widget_);
  return fixed != nullptr ? wrap(GTK_WIDGET(fixed)) : nullptr;
}

void GtkView::addSubview(const std::shared_ptr<View>& child) {
  auto view = std::dynamic_pointer_cast<GtkView>(child);
  if (!view || view.get() == this || !GTK_IS_CONTAINER(widget_)) {
    return;
  }
  GtkWidget* widget = view->widget_;
  if (GTK_IS_BIN(widget_) && gtk_bin_get_child(GTK_BIN(widget_)) != nullptr &&
      gtk_bin_get_child(GTK_BIN(widget_)) != widget) {
    return; // holds one child already: taking the new one out of its place would lose it
  }
  // Must be read before the removal below: without a GtkFixed parent, frame() would return frame_,
  // which misses moves made directly through GTK.
  const Rect frame = view->frame();
  // Taking the child out and putting it back is what brings it to the front of a GtkFixed.
  g_object_ref(widget);
  if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
    gtk_container_remove(GTK_CONTAINER(parent), widget);
  }
  if (GTK_IS_FIXED(widget_)) {
    gtk_fixed_put(GTK_FIXED(widget_), widget, int(frame.x), int(frame.y));
  } else {
    gtk_container_add(GTK_CONTAINER(widget_), widget);
  }
  view->setFrame(frame);
  gtk_widget_show(widget);
  g_object_unref(widget);
}

std::vector<std::shared_ptr<View>> GtkView::subviews() const {
  std::vector<std::shared_ptr<View>> out;
  if (!GTK_IS_CONTAINER(widget_)) {
    return out;
  }
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget_));
  for (GList* c = children; c != nullptr; c = c->next) {
    out.push_back(wrap(GTK_WIDGET(c->data)));
  }
  // The list is the caller's to free, but the widgets in it still belong to the container, so only
  // the list goes.
  g_list_free(children);
  return out;
}

std::shared_ptr<WebViewFactory> GtkView::webViewFactory() const {
  return GtkWebViewFactory::shared();
}

} // namespace donivera::platform
