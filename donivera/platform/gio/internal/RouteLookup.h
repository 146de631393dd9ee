// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <sys/socket.h>

namespace donivera::platform::gio {

/// The interface the kernel would send to `address` by, if it has a route there over an interface
/// that is up and running. Nothing is sent: a datagram socket is connected, which only picks the
/// route and the source address.
std::optional<std::string> outgoingInterface(const sockaddr* address, socklen_t length);

} // namespace donivera::platform::gio
