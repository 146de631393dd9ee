// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/webkitgtk/GtkWebViewConfiguration.h"

#include "donivera/platform/webkitcommon/internal/CaTrust.h"
#include "donivera/platform/webkitcommon/internal/WebKitUserContentController.h"

namespace donivera::platform {

// Pairs a new ephemeral web context with a user content controller, and copies every certificate
// allowance recorded so far into that context, because WebKit keeps allowances per context.
// Certificates recorded later are not picked up by this loop.
GtkWebViewConfiguration::GtkWebViewConfiguration()
    : context_(webkit_web_context_new_ephemeral()),
      controller_(std::make_shared<internal::WebKitUserContentController>()) {
  for (const auto& [host, certificate] : internal::trustedCertificates()) {
    webkit_web_context_allow_tls_certificate_for_host(context_, certificate, host.c_str());
  }
}

GtkWebViewConfiguration::~GtkWebViewConfiguration() {
  // Releases the reference that the ephemeral constructor handed over; web views keep the
  // configuration alive through their own shared pointer.
  g_object_unref(context_);
}

std::shared_ptr<UserContentController> GtkWebViewConfiguration::userContentController() const {
  return controller_;
}

void GtkWebViewConfiguration::setMessageSenders(MessageSenderRule rule) {
  controller_->setMessageSenders(std::move(rule));
}

} // namespace donivera::platform
