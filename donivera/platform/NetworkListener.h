// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/NetworkTarget.h"
#include "donivera/platform/Reachability.h"

namespace donivera::platform {

/// Implemented by the host: hears every change of a network monitor's reading.
///
/// @par Thread safety
/// Called on the monitor's own library thread, never on the host's threads, one call at a time
/// and in the order the changes happened. No call starts after the monitor's `stop()` or
/// destructor has returned. An exception thrown here is caught and logged as one console line;
/// the monitor goes on. Hand work that needs the UI thread over to it (docs/threading.md).
class NetworkListener {
public:
  virtual ~NetworkListener() = default;

  /// The reading of `target` changed to `now` (reachable or not, or the interface it goes by).
  virtual void reachabilityChanged(const NetworkTarget& target, const Reachability& now) = 0;
};

} // namespace donivera::platform
