// SPDX-License-Identifier: Apache-2.0
// The network component from the installed package: the loopback host reads reachable.
#include <donivera/platform/gio/GioNetworkMonitor.h>
#include <iostream>

int main() {
  using donivera::platform::GioNetworkMonitor;
  auto monitor =
      GioNetworkMonitor::make(donivera::platform::NetworkTarget::host("localhost"), nullptr);
  if (!monitor->start() || !monitor->reachability().reachable()) {
    std::cerr << "import_check_network: localhost does not read reachable\n";
    return 1;
  }
  std::cout << "network component: localhost via " << monitor->reachability().interfaceName << "\n";
  return 0;
}
