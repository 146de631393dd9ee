// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/internal/PageOrigin.h"

#include <optional>
#include <string>

namespace donivera::platform::internal {
namespace {

// Decides whether an address is https on a given host by reducing both to a lower-case host and a
// port, then comparing the two pairs. The address is first cut down to its authority, while the
// wanted host is split as it stands. Input that cannot be split gives nullopt, which makes the
// answer false.
struct Authority {
  std::string host; // lower case
  std::string port; // "443" when none was written
};

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

std::optional<Authority> splitAuthority(std::string_view authority) {
  if (authority.empty() || authority.find('@') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view host = authority;
  std::string_view port;
  if (authority.front() == '[') { // an IPv6 literal holds colons of its own
    auto close = authority.find(']');
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    // The brackets stay part of the host: "[::1]:8443" splits into "[::1]" and "8443".
    host = authority.substr(0, close + 1);
    auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        return std::nullopt;
      }
      port = rest.substr(1);
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) {
    return std::nullopt;
  }
  // A bare trailing colon also leaves the port empty, so "a.com:" reads as port 443. Ports are
  // compared as text, not as numbers.
  return Authority{lower(host), port.empty() ? std::string("443") : std::string(port)};
}

} // namespace

bool isHttpsOnHost(std::string_view address, std::string_view host) {
  constexpr std::string_view kScheme = "https://";
  if (address.size() < kScheme.size() || lower(address.substr(0, kScheme.size())) != kScheme) {
    return false;
  }
  auto shown = splitAuthority(authorityOf(address));
  auto wanted = splitAuthority(host);
  return shown && wanted && shown->host == wanted->host && shown->port == wanted->port;
}

std::string_view authorityOf(std::string_view address) {
  const auto scheme = address.find("://");
  const auto rest = address.substr(scheme == std::string_view::npos ? 0 : scheme + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

} // namespace donivera::platform::internal
