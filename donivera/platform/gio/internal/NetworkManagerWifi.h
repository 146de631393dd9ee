// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace donivera::platform::gio {

/// What the network manager says of the Wi-Fi.
struct ManagerWifi {
  /// False when no network manager answered: read the kernel's interface list instead.
  bool answered = false;
  /// The first wireless device it has activated (connected, with its addresses), if any.
  std::optional<std::string> interfaceName;
};

/// Asks NetworkManager on `bus` (the system bus) for its wireless devices. Blocks for at most
/// `timeoutMs` per call; a bus without the service answers at once.
ManagerWifi askNetworkManager(GDBusConnection* bus, int timeoutMs = 500);

} // namespace donivera::platform::gio
