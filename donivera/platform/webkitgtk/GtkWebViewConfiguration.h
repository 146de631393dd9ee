// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/WebViewConfiguration.h"

#include <memory>
#include <utility>
#include <webkit2/webkit2.h>

namespace donivera::platform {

namespace internal {
class WebKitUserContentController;
}

/// A web context of its own that keeps nothing on disk, and a user content controller.
///
/// @par Thread safety
/// The GTK main thread only.
class GtkWebViewConfiguration : public WebViewConfiguration {
public:
  GtkWebViewConfiguration();
  ~GtkWebViewConfiguration() override;
  GtkWebViewConfiguration(const GtkWebViewConfiguration&) = delete;
  GtkWebViewConfiguration& operator=(const GtkWebViewConfiguration&) = delete;

  std::shared_ptr<UserContentController> userContentController() const override;
  /// The controller in its WebKit form, for the web views made with this configuration.
  const std::shared_ptr<internal::WebKitUserContentController>& webKitController() const {
    return controller_;
  }
  /// The ephemeral web context (it writes no site data to disk), owned by the configuration.
  WebKitWebContext* webContext() const { return context_; }

  void setMessageSenders(MessageSenderRule rule) override;
  void setExtraAuthority(ExtraAuthority authority) override { authority_ = std::move(authority); }
  /// The authority set last; an empty file when none.
  const ExtraAuthority& extraAuthority() const { return authority_; }

private:
  WebKitWebContext* context_;
  std::shared_ptr<internal::WebKitUserContentController> controller_;
  ExtraAuthority authority_;
};

} // namespace donivera::platform
