// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string_view>

namespace donivera::platform::internal {

/// Whether `address` is an https address on `host` (host[:port], as the settings hold it).
/// Host names compare without case; no port and 443 are the same. An address with user
/// information before the host never matches.
bool isHttpsOnHost(std::string_view address, std::string_view host);

/// The host[:port] of an absolute address, as written: what follows "scheme://", up to the path,
/// query or fragment (from the start when there is no scheme).
std::string_view authorityOf(std::string_view address);

} // namespace donivera::platform::internal
