// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/webkitgtk6/Gtk4WebViewConfiguration.h"

#include "donivera/platform/webkitcommon/internal/CaTrust.h"
#include "donivera/platform/webkitcommon/internal/WebKitUserContentController.h"

namespace donivera::platform {

// Pairs a new ephemeral network session with a user content controller, and allows in it every
// certificate and host recorded so far, because WebKit keeps allowances per session. A page
// accepted through an earlier configuration therefore needs no new allowance here.
Gtk4WebViewConfiguration::Gtk4WebViewConfiguration()
    : session_(webkit_network_session_new_ephemeral()),
      controller_(std::make_shared<internal::WebKitUserContentController>()) {
  for (const auto& [host, certificate] : internal::trustedCertificates()) {
    webkit_network_session_allow_tls_certificate_for_host(session_, certificate, host.c_str());
  }
}

Gtk4WebViewConfiguration::~Gtk4WebViewConfiguration() {
  // Drops the reference received from the ephemeral constructor; copying is deleted, so it can't
  // be dropped twice.
  g_object_unref(session_);
}

std::shared_ptr<UserContentController> Gtk4WebViewConfiguration::userContentController() const {
  return controller_;
}

void Gtk4WebViewConfiguration::setMessageSenders(MessageSenderRule rule) {
  controller_->setMessageSenders(std::move(rule));
}

} // namespace donivera::platform
