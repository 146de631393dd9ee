// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/webkitgtk6/Gtk4WebView.h"

#include "donivera/platform/webkitcommon/internal/CommittedAddress.h"
#include "donivera/platform/webkitcommon/internal/WebKitUserContentController.h"
#include "donivera/platform/webkitcommon/internal/WebViewSignals.h"
#include "donivera/platform/webkitgtk6/Gtk4WebViewConfiguration.h"

namespace donivera::platform {

// Puts a WebKitGTK 6 web view behind the Gtk4View interface. make creates the widget on the
// configuration's network session and content manager, registers it with the controller, and
// remembers the finished object so that wrap returns it for that widget. This constructor wires
// signals_ to the configuration, and load and setLoadFailureHandler then only forward to it. The
// configuration is shared, so it lives at least as long as the view.
Gtk4WebView::Gtk4WebView(GtkWidget* view, Rect frame,
                         std::shared_ptr<Gtk4WebViewConfiguration> configuration)
    : Gtk4View(view, frame), configuration_(std::move(configuration)) {
  auto* config = configuration_.get(); // the view holds it for as long as the signals live
  signals_ = std::make_unique<internal::WebViewSignals>(
      WEBKIT_WEB_VIEW(view),
      [config]() -> const ExtraAuthority& { return config->extraAuthority(); },
      [config](GTlsCertificate* certificate, const char* host) {
        // The allowance covers this certificate for this host, in this session; views on another
        // configuration's session don't gain it.
        webkit_network_session_allow_tls_certificate_for_host(config->networkSession(), certificate,
                                                              host);
      });
  // The base constructor only stores the frame, so the size has to be requested here.
  gtk_widget_set_size_request(view, int(frame.width), int(frame.height));
}

std::shared_ptr<Gtk4WebView>
Gtk4WebView::make(Rect frame, std::shared_ptr<Gtk4WebViewConfiguration> configuration) {
  // Session and content manager can only be given at construction, so they can't be set on the
  // widget afterwards.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session",
                                            configuration->networkSession(), "user-content-manager",
                                            configuration->webKitController()->manager(), nullptr));
  configuration->webKitController()->addWebView(WEBKIT_WEB_VIEW(view));
  std::shared_ptr<Gtk4WebView> made(new Gtk4WebView(view, frame, std::move(configuration)));
  remember(made);
  return made;
}

// Defined here, where WebViewSignals is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
Gtk4WebView::~Gtk4WebView() = default;

void Gtk4WebView::setLoadFailureHandler(LoadFailureHandler handler) {
  signals_->setLoadFailureHandler(std::move(handler));
}

void Gtk4WebView::load(const std::string& address) {
  signals_->load(address);
}

std::shared_ptr<WebViewConfiguration> Gtk4WebView::configuration() const {
  return configuration_;
}

std::string Gtk4WebView::currentAddress() const {
  return internal::committedAddress(webKitView());
}

} // namespace donivera::platform
