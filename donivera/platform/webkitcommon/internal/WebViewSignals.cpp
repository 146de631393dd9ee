// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/webkitcommon/internal/WebViewSignals.h"

#include "donivera/platform/webkitcommon/internal/CaTrust.h"
#include "donivera/platform/webkitcommon/internal/CommittedAddress.h"

namespace donivera::platform::internal {

WebViewSignals::WebViewSignals(WebKitWebView* view, Authority authority, Trust trust)
    : view_(view), authority_(std::move(authority)), trust_(std::move(trust)) {
  keepCommittedAddress(view);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(&onTlsErrors), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(&onLoadFailed), this);
}

WebViewSignals::~WebViewSignals() {
  g_signal_handlers_disconnect_by_data(view_, this);
}

gboolean WebViewSignals::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                      gpointer self) {
  auto* me = static_cast<WebViewSignals*>(self);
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

gboolean WebViewSignals::onTlsErrors(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                                     GTlsCertificateFlags, gpointer self) {
  auto* me = static_cast<WebViewSignals*>(self);
  // The refused load may be one the view was since told to replace (a first page, then at once
  // the confirmation): loading it again would undo the newer one, so the newest is what goes.
  const std::string again = me->wanted_.empty() ? std::string(uri) : me->wanted_;
  // Only the authority's own host may lean on it, and only a few times per address: the trust
  // reaches WebKit's network process on its own time, so the first retry may still be refused,
  // but a certificate WebKit keeps refusing must not make us reload for ever.
  constexpr int kRetries = 3;
  if (me->retried_ == again && me->retries_ >= kRetries) {
    return FALSE;
  }
  const auto host = hostTrustedThrough(me->authority_(), uri, certificate);
  if (!host) {
    return FALSE;
  }
  me->trust_(certificate, host->c_str());
  rememberTrusted(*host, certificate);
  me->retries_ = me->retried_ == again ? me->retries_ + 1 : 1;
  me->retried_ = again;
  webkit_web_view_load_uri(view, again.c_str());
  return TRUE;
}

} // namespace donivera::platform::internal
