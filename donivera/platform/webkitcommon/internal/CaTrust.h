// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/WebViewConfiguration.h"

#include <gio/gio.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace donivera::platform::internal {

/// The host (no port) a certificate for `uri` may be trusted for, when `authority` is for that
/// https address's host and port and its CA file signed `certificate` for it; else nullopt.
std::optional<std::string> hostTrustedThrough(const ExtraAuthority& authority, const char* uri,
                                              GTlsCertificate* certificate);

/// The certificates trusted through an extra authority so far in this process, with their host:
/// every later web view trusts them from the start, so that it does not pay a refused handshake
/// and a second load again.
std::vector<std::pair<std::string, GTlsCertificate*>>& trustedCertificates();

/// Adds one to `trustedCertificates` (taking a reference), unless it is there for `host` already.
void rememberTrusted(const std::string& host, GTlsCertificate* certificate);

} // namespace donivera::platform::internal
