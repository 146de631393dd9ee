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
  if (scheduled_ != 0) {
    g_source_remove(scheduled_);
  }
  g_signal_handlers_disconnect_by_data(view_, this);
}

void WebViewSignals::load(std::string address) {
  retries_ = 0;
  wanted_ = std::move(address);
  // Two loads given to WebKitGTK at once, before a new view's first has started, can leave it
  // with neither under way and no signal (a first page, then at once the confirmation); a load
  // nobody would see is not worth starting anyway. A load already asked for, or a retry still to
  // come, is of `wanted_` too: it is this one now, from the next turn.
  if (scheduled_ != 0) {
    g_source_remove(scheduled_);
  }
  scheduled_ = g_idle_add_full(G_PRIORITY_DEFAULT, &onLoadWanted, this, nullptr);
}

gboolean WebViewSignals::onLoadWanted(gpointer self) {
  auto* me = static_cast<WebViewSignals*>(self);
  me->scheduled_ = 0;
  webkit_web_view_load_uri(me->view_, me->wanted_.c_str());
  return G_SOURCE_REMOVE;
}

namespace {
// The trust reaches WebKit's network process on its own time, so a load tried again at once may
// still be refused, more so on a loaded machine: later tries wait longer. A certificate WebKit
// keeps refusing must not make us reload for ever, and the widget's ready time-out must not pass
// while we wait (under 4 s in all).
constexpr guint kRetryDelaysMs[] = {0, 50, 200, 500, 1000, 2000};
} // namespace

bool WebViewSignals::retryLater() {
  if (scheduled_ != 0) {
    return true; // a refusal (of a replaced load) while a load of `wanted_` waits: that one will do
  }
  if (retries_ >= int(std::size(kRetryDelaysMs))) {
    return false;
  }
  // Never from inside the signal: a load started there may be cancelled as the refused one ends.
  scheduled_ = g_timeout_add(kRetryDelaysMs[retries_++], &onLoadWanted, this);
  return true;
}

gboolean WebViewSignals::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                      gpointer self) {
  auto* me = static_cast<WebViewSignals*>(self);
  // A load that another one replaced ends as "cancelled": nothing failed.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    return FALSE;
  }
  // WebKit may also end the newest load as cancelled by its network process, with no newer one
  // to follow: when it replaced a load still starting, or while an accepted certificate's trust is
  // on its way. Nothing would show; it is tried again, within the same few tries.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && uri != nullptr &&
      me->wanted_ == uri && me->retryLater()) {
    return TRUE;
  }
  if (!me->loadFailed_) {
    return FALSE;
  }
  auto handler = me->loadFailed_; // it may replace itself, or end this view
  handler(uri != nullptr ? uri : "", error != nullptr ? error->message : "unknown load error");
  // WebKit's own error page stays: it tells a donor looking at the window what happened.
  return FALSE;
}

gboolean WebViewSignals::onTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate* certificate,
                                     GTlsCertificateFlags, gpointer self) {
  auto* me = static_cast<WebViewSignals*>(self);
  // The refused load may be one the view was since told to replace (a first page, then at once
  // the confirmation): loading it again would undo the newer one, so the newest is what goes.
  if (me->wanted_.empty()) {
    me->wanted_ = uri; // a load the view was given without us
  }
  const auto host = hostTrustedThrough(me->authority_(), uri, certificate);
  if (!host) {
    return FALSE;
  }
  me->trust_(certificate, host->c_str());
  rememberTrusted(*host, certificate);
  return me->retryLater() ? TRUE : FALSE;
}

} // namespace donivera::platform::internal
