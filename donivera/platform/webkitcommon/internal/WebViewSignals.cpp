// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/webkitcommon/internal/WebViewSignals.h"

#include "donivera/platform/webkitcommon/internal/CaTrust.h"
#include "donivera/platform/webkitcommon/internal/CommittedAddress.h"

#include <iterator>

namespace donivera::platform::internal {

WebViewSignals::WebViewSignals(WebKitWebView* view, Authority authority, Trust trust)
    : view_(view), authority_(std::move(authority)), trust_(std::move(trust)) {
  keepCommittedAddress(view);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(&onTlsErrors), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(&onLoadFailed), this);
}

WebViewSignals::~WebViewSignals() {
  cancelRetry();
  g_signal_handlers_disconnect_by_data(view_, this);
}

void WebViewSignals::aboutToLoad(std::string address) {
  cancelRetry(); // the new load replaces the one that was to be tried again
  wanted_ = std::move(address);
}

void WebViewSignals::cancelRetry() {
  if (retry_ != 0) {
    g_source_remove(retry_);
    retry_ = 0;
  }
}

gboolean WebViewSignals::onRetry(gpointer self) {
  auto* me = static_cast<WebViewSignals*>(self);
  me->retry_ = 0;
  webkit_web_view_load_uri(me->view_, me->retried_.c_str());
  return G_SOURCE_REMOVE;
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
  if (me->retried_ != again) {
    me->retried_ = again;
    me->retries_ = 0;
  }
  // The trust reaches WebKit's network process on its own time, so a retry at once may still be
  // refused, more so on a loaded machine: later ones wait longer. A certificate WebKit keeps
  // refusing must not make us reload for ever, and the widget's ready time-out must not pass
  // while we wait (about 3.8 s in all).
  static constexpr guint kDelaysMs[] = {0, 50, 200, 500, 1000, 2000};
  if (me->retry_ != 0) {
    return TRUE; // a second refused load (the replaced one) while the retry waits: it will do
  }
  if (me->retries_ >= int(std::size(kDelaysMs))) {
    return FALSE;
  }
  const auto host = hostTrustedThrough(me->authority_(), uri, certificate);
  if (!host) {
    return FALSE;
  }
  me->trust_(certificate, host->c_str());
  rememberTrusted(*host, certificate);
  const guint delay = kDelaysMs[me->retries_++];
  if (delay == 0) {
    webkit_web_view_load_uri(view, again.c_str());
  } else {
    me->retry_ = g_timeout_add(delay, &onRetry, me);
  }
  return TRUE;
}

} // namespace donivera::platform::internal
