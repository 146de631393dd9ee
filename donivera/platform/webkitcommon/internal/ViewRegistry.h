// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <gtk/gtk.h>
#include <memory>

namespace donivera::platform::internal {

/// The one view over each GTK widget, kept on the widget itself (GTK 3 or GTK 4), so that every
/// wrap of a widget finds the view in use and a view is forgotten when it goes.
template <typename View> class ViewRegistry {
public:
  /// The view in use over `widget`, or null.
  static std::shared_ptr<View> known(GtkWidget* widget) {
    auto* kept = static_cast<std::weak_ptr<View>*>(g_object_get_data(G_OBJECT(widget), kKey));
    return kept != nullptr ? kept->lock() : nullptr;
  }

  /// Makes `view` the one `known` finds for `widget`.
  static void remember(GtkWidget* widget, const std::shared_ptr<View>& view) {
    g_object_set_data_full(G_OBJECT(widget), kKey, new std::weak_ptr<View>(view), &forget);
  }

private:
  static constexpr const char* kKey = "donivera-view";
  static void forget(gpointer data) { delete static_cast<std::weak_ptr<View>*>(data); }
};

} // namespace donivera::platform::internal
