#include "donivera/platform/webkitgtk/GtkWebViewConfiguration.h"

namespace donivera::platform {

GtkWebViewConfiguration::GtkWebViewConfiguration()
    : context_(webkit_web_context_new_ephemeral()),
      controller_(std::make_shared<GtkUserContentController>()) {}

GtkWebViewConfiguration::~GtkWebViewConfiguration() {
  g_object_unref(context_);
}

} // namespace donivera::platform
