// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/webkitgtk/GtkWebView.h"

#include "donivera/platform/webkitcommon/internal/CaTrust.h"
#include "donivera/platform/webkitcommon/internal/CommittedAddress.h"
#include "donivera/platform/webkitcommon/internal/WebKitUserContentController.h"
#include "donivera/platform/webkitcommon/internal/WebViewSignals.h"
#include "donivera/platform/webkitgtk/GtkWebViewConfiguration.h"

namespace donivera::platform {

// Puts a WebKitWebView behind the GtkView interface. make builds the widget from the
// configuration's web context and content manager, registers it with the controller, then
// constructs the object and remembers it so that wrap finds it. Loads and failure handlers are
// passed on to signals_, which calls back into the configuration for the extra authority and for
// allowing a certificate. The list returned here is also the one each new configuration reads.
std::vector<std::pair<std::string, GTlsCertificate*>>& GtkWebView::acceptedCertificates() {
  return internal::trustedCertificates();
}

GtkWebView::GtkWebView(GtkWidget* view, Rect frame,
                       std::shared_ptr<GtkWebViewConfiguration> configuration)
    : GtkView(view, frame), configuration_(std::move(configuration)) {
  auto* config = configuration_.get(); // the view holds it for as long as the signals live
  // Members die in reverse order of declaration, so signals_ goes before configuration_; swapping
  // the two fields would leave these callbacks with a dangling pointer. The authority is looked up
  // at each call, so one set after construction still counts.
  signals_ = std::make_unique<internal::WebViewSignals>(
      WEBKIT_WEB_VIEW(view),
      [config]() -> const ExtraAuthority& { return config->extraAuthority(); },
      [config](GTlsCertificate* certificate, const char* host) {
        webkit_web_context_allow_tls_certificate_for_host(config->webContext(), certificate, host);
      });
  gtk_widget_set_size_request(view, int(frame.width), int(frame.height));
}

std::shared_ptr<GtkWebView>
GtkWebView::make(Rect frame, std::shared_ptr<GtkWebViewConfiguration> configuration) {
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                            configuration->webContext(), "user-content-manager",
                                            configuration->webKitController()->manager(), nullptr));
  configuration->webKitController()->addWebView(WEBKIT_WEB_VIEW(view));
  // The configuration is moved away here, so everything that reads it has to come earlier.
  std::shared_ptr<GtkWebView> made(new GtkWebView(view, frame, std::move(configuration)));
  remember(made);
  return made;
}

GtkWebView::~GtkWebView() = default;

void GtkWebView::setLoadFailureHandler(LoadFailureHandler handler) {
  signals_->setLoadFailureHandler(std::move(handler));
}

void GtkWebView::load(const std::string& address) {
  signals_->load(address);
}

std::shared_ptr<WebViewConfiguration> GtkWebView::configuration() const {
  return configuration_;
}

std::string GtkWebView::currentAddress() const {
  return internal::committedAddress(webKitView());
}

} // namespace donivera::platform
