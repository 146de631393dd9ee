// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/webkitgtk/GtkWebViewConfiguration.h"

#include "donivera/platform/webkitgtk/GtkWebView.h"

namespace donivera::platform {

// Makes an ephemeral web context that accepts, host by host, the certificates GtkWebView lists at
// the time of construction. The list is read once, so a configuration belongs after the
// certificates are set.
GtkWebViewConfiguration::GtkWebViewConfiguration()
    : context_(webkit_web_context_new_ephemeral()),
      controller_(std::make_shared<GtkUserContentController>()) {
  for (const auto& [host, certificate] : GtkWebView::acceptedCertificates()) {
    webkit_web_context_allow_tls_certificate_for_host(context_, certificate, host.c_str());
  }
}

GtkWebViewConfiguration::~GtkWebViewConfiguration() {
  // Gives back the reference that webkit_web_context_new_ephemeral handed to the constructor.
  g_object_unref(context_);
}

} // namespace donivera::platform
