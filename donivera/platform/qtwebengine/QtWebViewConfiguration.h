// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/WebViewConfiguration.h"

#include <memory>
#include <utility>

class QWebEngineProfile;

namespace donivera::platform {

namespace internal {
class QtUserContentController;
}

/// An off-the-record profile of its own, which keeps nothing on disk, and a user content
/// controller whose scripts every page of the profile runs.
///
/// @par Thread safety
/// The Qt GUI thread only.
class QtWebViewConfiguration : public WebViewConfiguration {
public:
  QtWebViewConfiguration();
  ~QtWebViewConfiguration() override;
  QtWebViewConfiguration(const QtWebViewConfiguration&) = delete;
  QtWebViewConfiguration& operator=(const QtWebViewConfiguration&) = delete;

  std::shared_ptr<UserContentController> userContentController() const override;
  /// The profile web views of this configuration load through. Each page made with it keeps it
  /// alive, so a page its parent widget still shows outlives the configuration safely.
  const std::shared_ptr<QWebEngineProfile>& profile() const { return profile_; }
  /// The controller in its Qt form, for the web views made with this configuration.
  const std::shared_ptr<internal::QtUserContentController>& qtController() const {
    return controller_;
  }

  void setMessageSenders(MessageSenderRule rule) override;
  void setExtraAuthority(ExtraAuthority authority) override { authority_ = std::move(authority); }
  /// The authority set last; an empty file when none.
  const ExtraAuthority& extraAuthority() const { return authority_; }

private:
  std::shared_ptr<QWebEngineProfile> profile_;
  std::shared_ptr<internal::QtUserContentController> controller_;
  ExtraAuthority authority_;
};

} // namespace donivera::platform
