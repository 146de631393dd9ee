// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/webkitgtk6/Gtk4WebView.h"

#include "donivera/platform/webkitcommon/internal/CaTrust.h"
#include "donivera/platform/webkitcommon/internal/CommittedAddress.h"
#include "donivera/platform/webkitcommon/internal/WebKitUserContentController.h"
#include "donivera/platform/webkitgtk6/Gtk4WebViewConfiguration.h"

namespace donivera::platform {

Gtk4WebView::Gtk4WebView(GtkWidget* view, Rect frame,
                         std::shared_ptr<Gtk4WebViewConfiguration> configuration)
    : Gtk4View(view, frame), configuration_(std::move(configuration)) {
  internal::keepCommittedAddress(WEBKIT_WEB_VIEW(view));
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(&onTlsErrors), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(&onLoadFailed), this);
  gtk_widget_set_size_request(view, int(frame.width), int(frame.height));
}

std::shared_ptr<Gtk4WebView>
Gtk4WebView::make(Rect frame, std::shared_ptr<Gtk4WebViewConfiguration> configuration) {
  GtkWidget* view = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "network-session", configuration->networkSession(),
      "user-content-manager", configuration->webKitController()->manager(), nullptr));
  configuration->webKitController()->addWebView(WEBKIT_WEB_VIEW(view));
  std::shared_ptr<Gtk4WebView> made(new Gtk4WebView(view, frame, std::move(configuration)));
  remember(made);
  return made;
}

Gtk4WebView::~Gtk4WebView() {
  g_signal_handlers_disconnect_by_data(widget(), this);
}

void Gtk4WebView::load(const std::string& address) {
  webkit_web_view_load_uri(webKitView(), address.c_str());
}

std::shared_ptr<WebViewConfiguration> Gtk4WebView::configuration() const {
  return configuration_;
}

std::string Gtk4WebView::currentAddress() const {
  return internal::committedAddress(webKitView());
}

gboolean Gtk4WebView::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                   gpointer self) {
  auto* me = static_cast<Gtk4WebView*>(self);
  // A load that another one replaced ends as "cancelled": nothing failed.
  if (!me->loadFailed_ ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    return FALSE;
  }
  auto handler = me->loadFailed_; // it may replace itself, or end this view
  handler(uri != nullptr ? uri : "", error != nullptr ? error->message : "unknown load error");
  // WebKit's own error page stays: it tells a donor looking at the window what happened.
  return FALSE;
}

gboolean Gtk4WebView::onTlsErrors(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                                  GTlsCertificateFlags, gpointer self) {
  auto* me = static_cast<Gtk4WebView*>(self);
  // Only the authority's own host may lean on it, and only once per address, so that a
  // certificate WebKit still refuses cannot make us reload for ever.
  if (me->retried_ == uri) {
    return FALSE;
  }
  const auto host =
      internal::hostTrustedThrough(me->configuration_->extraAuthority(), uri, certificate);
  if (!host) {
    return FALSE;
  }
  webkit_network_session_allow_tls_certificate_for_host(me->configuration_->networkSession(),
                                                        certificate, host->c_str());
  internal::rememberTrusted(*host, certificate);
  me->retried_ = uri;
  webkit_web_view_load_uri(view, uri);
  return TRUE;
}

} // namespace donivera::platform
