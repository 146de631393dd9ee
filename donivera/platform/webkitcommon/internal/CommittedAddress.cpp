// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/webkitcommon/internal/CommittedAddress.h"

namespace donivera::platform::internal {
namespace {

constexpr const char* kCommittedKey = "donivera-committed";

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // The address moves as soon as a load starts; the document changes only when it commits.
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    g_object_set_data_full(G_OBJECT(view), kCommittedKey, g_strdup(uri != nullptr ? uri : ""),
                           &g_free);
  }
}

} // namespace

void keepCommittedAddress(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(&onLoadChanged), nullptr);
}

std::string committedAddress(WebKitWebView* view) {
  const auto* uri = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kCommittedKey));
  return uri != nullptr ? uri : "";
}

} // namespace donivera::platform::internal
