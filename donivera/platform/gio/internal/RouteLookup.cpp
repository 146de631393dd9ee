// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/gio/internal/RouteLookup.h"

#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

namespace donivera::platform::gio {

namespace {

// Compares the address bytes and leaves out the port: a connected socket has a local port of its
// own, while interface entries carry none, so comparing whole structures would fail.
bool sameAddress(const sockaddr* a, const sockaddr_storage& b) {
  if (a->sa_family != b.ss_family) {
    return false;
  }
  if (a->sa_family == AF_INET) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in*>(a)->sin_addr,
                       &reinterpret_cast<const sockaddr_in*>(&b)->sin_addr, sizeof(in_addr)) == 0;
  }
  // Reached for IPv6 alone, because `outgoingInterface` turns other families away before it opens
  // the socket.
  return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                     &reinterpret_cast<const sockaddr_in6*>(&b)->sin6_addr, sizeof(in6_addr)) == 0;
}

} // namespace

std::optional<std::string> outgoingInterface(const sockaddr* address, socklen_t length) {
  if (address->sa_family != AF_INET && address->sa_family != AF_INET6) {
    return std::nullopt;
  }
  int fd = ::socket(address->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return std::nullopt;
  }
  sockaddr_storage source{};
  socklen_t sourceLength = sizeof source;
  // `getsockname` runs after a successful `connect`, since the kernel fills in the source address
  // at that point. With no route, `connect` fails and the result is empty.
  bool routed = ::connect(fd, address, length) == 0 &&
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&source), &sourceLength) == 0;
  ::close(fd);
  if (!routed) {
    return std::nullopt;
  }
  // The source address names the interface. A link that is down keeps its routes while it is
  // administratively up, so its flags decide.
  std::optional<std::string> name;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return std::nullopt;
  }
  for (auto* one = list; one != nullptr; one = one->ifa_next) {
    // An interface without an address has a null `ifa_addr`, and link-layer entries drop out on
    // the family check.
    if (one->ifa_addr != nullptr && sameAddress(one->ifa_addr, source)) {
      if ((one->ifa_flags & IFF_UP) && (one->ifa_flags & IFF_RUNNING)) {
        name = one->ifa_name;
      }
      // The first match settles it: if that interface is up but not running, `name` stays empty
      // and later entries are not tried.
      break;
    }
  }
  // `name` holds its own copy of the text, so it outlives the list.
  freeifaddrs(list);
  return name;
}

} // namespace donivera::platform::gio
