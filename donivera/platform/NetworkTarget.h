// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace donivera::platform {

/// What a network monitor watches: the internet in general, one host name, or the local Wi-Fi.
/// A plain value; copy it freely.
class NetworkTarget {
public:
  /// Which of the three a target is.
  enum class Kind { Internet, Host, LocalWifi };

  /// The internet in general: a default route exists.
  static NetworkTarget internet() { return NetworkTarget(Kind::Internet, {}); }
  /// One host, by name or numeric address (`api.example`, `127.0.0.1`, `::1`), without a port.
  static NetworkTarget host(std::string name) { return NetworkTarget(Kind::Host, std::move(name)); }
  /// The local Wi-Fi: a wireless interface is up with an address.
  static NetworkTarget localWifi() { return NetworkTarget(Kind::LocalWifi, {}); }

  /// Which of the three this is.
  Kind kind() const { return kind_; }
  /// The host name for `Kind::Host`, else empty.
  const std::string& hostName() const { return host_; }
  /// "internet", "wifi" or the host name: for logs and the command line.
  std::string describe() const {
    switch (kind_) {
    case Kind::Internet:
      return "internet";
    case Kind::LocalWifi:
      return "wifi";
    case Kind::Host:
      break;
    }
    return host_;
  }

  /// Same kind and, for a host, the same name.
  friend bool operator==(const NetworkTarget&, const NetworkTarget&) = default;

private:
  NetworkTarget(Kind kind, std::string host) : kind_(kind), host_(std::move(host)) {}

  Kind kind_;
  std::string host_;
};

} // namespace donivera::platform
