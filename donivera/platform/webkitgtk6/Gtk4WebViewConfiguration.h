// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/WebViewConfiguration.h"

#include <memory>
#include <utility>
#include <webkit/webkit.h>

namespace donivera::platform {

namespace internal {
class WebKitUserContentController;
}

/// A network session of its own that keeps nothing on disk, and a user content controller.
///
/// @par Thread safety
/// The GTK main thread only.
class Gtk4WebViewConfiguration : public WebViewConfiguration {
public:
  Gtk4WebViewConfiguration();
  ~Gtk4WebViewConfiguration() override;
  Gtk4WebViewConfiguration(const Gtk4WebViewConfiguration&) = delete;
  Gtk4WebViewConfiguration& operator=(const Gtk4WebViewConfiguration&) = delete;

  std::shared_ptr<UserContentController> userContentController() const override;
  /// The session web views of this configuration load through.
  WebKitNetworkSession* networkSession() const { return session_; }
  /// The controller in its WebKit form, for the web views made with this configuration.
  const std::shared_ptr<internal::WebKitUserContentController>& webKitController() const {
    return controller_;
  }

  void setMessageSenders(MessageSenderRule rule) override;
  void setExtraAuthority(ExtraAuthority authority) override { authority_ = std::move(authority); }
  /// The authority set last; an empty file when none.
  const ExtraAuthority& extraAuthority() const { return authority_; }

private:
  WebKitNetworkSession* session_;
  std::shared_ptr<internal::WebKitUserContentController> controller_;
  ExtraAuthority authority_;
};

} // namespace donivera::platform
