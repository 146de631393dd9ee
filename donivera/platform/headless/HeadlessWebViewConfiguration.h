// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/WebViewConfiguration.h"
#include "donivera/platform/headless/HeadlessUserContentController.h"

#include <memory>
#include <string_view>
#include <utility>

namespace donivera::platform {

/// A configuration with an in-memory user content controller. It keeps the extra authority only
/// to show it: nothing here speaks TLS.
class HeadlessWebViewConfiguration : public WebViewConfiguration {
public:
  // The same object that headlessController returns, under its general interface: a handler added
  // here is reached by a message posted there.
  std::shared_ptr<UserContentController> userContentController() const override {
    return controller_;
  }
  /// The same controller as `userContentController()`, with its headless operations.
  const std::shared_ptr<HeadlessUserContentController>& headlessController() const {
    return controller_;
  }

  void setMessageSenders(MessageSenderRule rule) override { senders_ = std::move(rule); }
  /// Whether a page at `address` may post, by the rule last set.
  bool maySendMessages(std::string_view address) const { return !senders_ || senders_(address); }

  void setExtraAuthority(ExtraAuthority authority) override { authority_ = std::move(authority); }
  /// The authority set last; an empty file when none.
  const ExtraAuthority& extraAuthority() const { return authority_; }

private:
  std::shared_ptr<HeadlessUserContentController> controller_ =
      std::make_shared<HeadlessUserContentController>();
  MessageSenderRule senders_;
  ExtraAuthority authority_;
};

} // namespace donivera::platform
