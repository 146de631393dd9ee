// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/NetworkTarget.h"
#include "donivera/platform/Reachability.h"

namespace donivera::platform {

/// Watches whether one target can be reached. Made by a backend (on Linux
/// `GioNetworkMonitor::make`, component `network`) with the target and the host's listener.
///
/// Reading a host never sends traffic to it: its name is resolved, and it counts as reachable
/// when the kernel has a route to one of its addresses over an interface that is up and running.
/// The internet is reachable when a default route exists over such an interface; the local Wi-Fi
/// when a wireless interface is up with an address.
///
/// @par Thread safety
/// Any thread may call any operation. `reachability()` never blocks: it returns the last reading,
/// which the monitor's own thread renews whenever the system reports a change of interfaces,
/// addresses or routes. The listener is called on that thread (see NetworkListener).
class NetworkMonitor {
public:
  virtual ~NetworkMonitor() = default;

  /// What this monitor watches.
  virtual const NetworkTarget& target() const = 0;

  /// Starts watching and takes the first reading before it returns (for a host this includes
  /// resolving its name once). False, with a console line, when the platform offers no network
  /// monitor; a second call while started does nothing and returns true.
  virtual bool start() = 0;

  /// Stops watching. When it returns, no listener call is running or will start; a call from
  /// within the listener returns at once and the listener is not called again. Waits for a name
  /// resolution in progress. The monitor can be started again.
  virtual void stop() = 0;

  /// True between `start()` and `stop()`.
  virtual bool started() const = 0;

  /// The last reading; not reachable before the first `start()`.
  virtual Reachability reachability() const = 0;
};

} // namespace donivera::platform
