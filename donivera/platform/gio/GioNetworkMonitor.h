// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/NetworkListener.h"
#include "donivera/platform/NetworkMonitor.h"

#include <memory>

namespace donivera::platform {

/// The Linux network monitor, over GLib's GIO network monitor (the network manager where one
/// runs, else the kernel's netlink). The Wi-Fi is NetworkManager's word where it runs (over
/// D-Bus), else the kernel's interface list.
///
/// Each started monitor runs one library thread with a GLib main context of its own, which
/// reads the state and calls the listener; the host's main loop, GTK's or any, is not used.
///
/// @par Thread safety
/// As NetworkMonitor: any thread; the listener runs on the monitor's thread.
class GioNetworkMonitor final : public NetworkMonitor {
public:
  /// A monitor of `target`, not started. `listener` may be null: then only `reachability()`.
  static std::shared_ptr<GioNetworkMonitor> make(NetworkTarget target,
                                                 std::shared_ptr<NetworkListener> listener);

  /// Stops the monitor first (see stop()).
  ~GioNetworkMonitor() override;

  const NetworkTarget& target() const override;
  bool start() override;
  void stop() override;
  bool started() const override;
  Reachability reachability() const override;

  class Impl;

private:
  explicit GioNetworkMonitor(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

} // namespace donivera::platform
