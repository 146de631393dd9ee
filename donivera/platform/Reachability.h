// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace donivera::platform {

/// How a target can be reached at one moment.
enum class ReachableVia {
  /// Not reachable.
  None,
  /// Through some network interface that is not wireless (wired, loopback, a tunnel...).
  Interface,
  /// Through a wireless interface.
  WiFi,
};

/// One reading of a network monitor: whether its target can be reached, and how. A plain value.
struct Reachability {
  /// How the target is reached; `ReachableVia::None` when it is not.
  ReachableVia via = ReachableVia::None;
  /// The interface the traffic would leave by (`eth0`, `wlan0`, `lo`); empty when not reachable.
  std::string interfaceName;

  /// True unless `via` is `ReachableVia::None`.
  bool reachable() const { return via != ReachableVia::None; }

  /// A change is any difference: reachable or not, or another interface.
  friend bool operator==(const Reachability&, const Reachability&) = default;
};

/// "none", "interface" or "wifi".
inline const char* toString(ReachableVia via) {
  switch (via) {
  case ReachableVia::Interface:
    return "interface";
  case ReachableVia::WiFi:
    return "wifi";
  case ReachableVia::None:
    break;
  }
  return "none";
}

} // namespace donivera::platform
