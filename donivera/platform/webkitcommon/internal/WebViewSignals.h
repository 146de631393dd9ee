// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/WebView.h"
#include "donivera/platform/WebViewConfiguration.h"
#include "donivera/platform/webkitcommon/internal/WebKit.h"

#include <functional>
#include <string>

namespace donivera::platform::internal {

/// What both WebKitGTK web views do alike with their view's signals: keep the committed address,
/// report a failed load, and load once more a page whose certificate the extra authority signed
/// for its own host. Lives as long as the web view that holds it.
class WebViewSignals {
public:
  /// The authority to trust now (it may change between loads).
  using Authority = std::function<const ExtraAuthority&()>;
  /// Trusts `certificate` for `host` where this toolkit keeps trust (context or session).
  using Trust = std::function<void(GTlsCertificate* certificate, const char* host)>;

  WebViewSignals(WebKitWebView* view, Authority authority, Trust trust);
  ~WebViewSignals();
  WebViewSignals(const WebViewSignals&) = delete;
  WebViewSignals& operator=(const WebViewSignals&) = delete;

  void setLoadFailureHandler(WebView::LoadFailureHandler handler) {
    loadFailed_ = std::move(handler);
  }
  /// Loads `address` in the view from the main loop's next turn; loads asked for in one turn
  /// become one, of the newest address. After a certificate is accepted, the newest address is
  /// the one tried again, even when the refused load was an earlier one it replaced.
  void load(std::string address);

private:
  static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                               GError* error, gpointer self);
  static gboolean onTlsErrors(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                              GTlsCertificateFlags errors, gpointer self);
  static gboolean onLoadWanted(gpointer self);
  /// Schedules the next try of `wanted_`; false once its tries are spent.
  bool retryLater();

  WebKitWebView* view_;
  Authority authority_;
  Trust trust_;
  std::string wanted_;  // the address the view was last told to load
  int retries_ = 0;     // tries of `wanted_` so far
  guint scheduled_ = 0; // the source of a load of `wanted_` still to come (asked for, or a retry)
  WebView::LoadFailureHandler loadFailed_;
};

} // namespace donivera::platform::internal
