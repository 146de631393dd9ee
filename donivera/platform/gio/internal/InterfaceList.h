// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace donivera::platform::gio {

/// One network interface as the kernel lists it.
struct NetworkInterface {
  std::string name;
  bool wireless = false;
  /// The kernel says the link is up (operstate "up").
  bool up = false;
  bool hasAddress = false;
};

/// The interfaces under `sysClassNet` (the kernel's /sys/class/net, or a copy of its shape),
/// marked with the names in `addressed` as having an address. Sorted by name.
std::vector<NetworkInterface> readInterfaces(const std::filesystem::path& sysClassNet,
                                             const std::set<std::string>& addressed);

/// The machine's own interfaces: /sys/class/net, and the addresses from getifaddrs.
std::vector<NetworkInterface> readInterfaces();

/// The names of the interfaces that carry an IPv4 or IPv6 address (getifaddrs).
std::set<std::string> addressedInterfaces();

/// True when the kernel lists `name` under `sysClassNet` as a wireless interface.
bool isWireless(const std::filesystem::path& sysClassNet, const std::string& name);

/// The first wireless interface that is up with an address: the local Wi-Fi can be reached.
std::optional<std::string> wifiInterface(const std::vector<NetworkInterface>& interfaces);

} // namespace donivera::platform::gio
