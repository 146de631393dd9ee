// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace donivera::platform {

class UserContentController;

/// Whether the document at `address` (the last one a web view committed) may post messages.
using MessageSenderRule = std::function<bool(std::string_view address)>;

/// One more certificate authority, trusted only for https pages of one host.
struct ExtraAuthority {
  /// A PEM file; empty for none.
  std::string caFile;
  /// host[:port] the authority is trusted for; no port means 443.
  std::string host;

  /// The same file for the same host.
  friend bool operator==(const ExtraAuthority&, const ExtraAuthority&) = default;
};

/// What a web view is created with.
///
/// @par Thread safety
/// UI thread only.
class WebViewConfiguration {
public:
  virtual ~WebViewConfiguration() = default;

  /// Never null; the same controller for the life of the configuration.
  virtual std::shared_ptr<UserContentController> userContentController() const = 0;

  /// Messages from a web view of this configuration reach the handlers only while `rule` admits
  /// the address it shows; the rest are dropped before their value is read. An empty rule (the
  /// default) admits every page. Applies to the messages posted from now on.
  virtual void setMessageSenders(MessageSenderRule rule) = 0;

  /// Web views of this configuration also accept a server certificate that `authority` signed,
  /// for its host only. Replaces the one set before; an empty file trusts the system store only.
  virtual void setExtraAuthority(ExtraAuthority authority) = 0;
};

} // namespace donivera::platform
