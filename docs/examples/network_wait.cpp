// SPDX-License-Identifier: Apache-2.0
// Waits until the API host can be reached, then lists the NGOs. A shop does this when it opens,
// telling its cashier "offline" meanwhile, and keeps the monitor to retry when the link returns.
#include "WaitingListener.h"

#include <chrono>
#include <condition_variable>
#include <donivera/api/DonorAPI.h>
#include <donivera/core/Settings.h>
#include <donivera/platform/gio/GioNetworkMonitor.h>
#include <donivera/sdk/DoniveraSDK.h>
#include <iostream>
#include <mutex>

using donivera::platform::NetworkListener;
using donivera::platform::NetworkMonitor;
using donivera::platform::NetworkTarget;
using donivera::platform::Reachability;

// The listener runs on the monitor's thread: it only wakes the thread that waits.
class NetworkWaiter : public NetworkListener {
public:
  void reachabilityChanged(const NetworkTarget&, const Reachability&) override {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }

  // Waits until `monitor` reads reachable, or `limit` has passed.
  bool waitUntilReachable(const NetworkMonitor& monitor, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return monitor.reachability().reachable(); });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// "api.example.org:8443" or "[::1]:8443" without the port.
std::string hostOf(const std::string& setting) {
  if (!setting.empty() && setting.front() == '[') {
    return setting.substr(1, setting.find(']') - 1);
  }
  auto colon = setting.find(':');
  return colon != std::string::npos && setting.find(':', colon + 1) == std::string::npos
             ? setting.substr(0, colon)
             : setting;
}

int main() {
  auto& sdk = donivera::DoniveraSDK::sharedInstance();
  if (!sdk.initSdk(false)) {
    return 1;
  }
  std::string host = hostOf(donivera::Settings::sandboxApiHost());

  auto waiter = std::make_shared<NetworkWaiter>();
  auto monitor = donivera::platform::GioNetworkMonitor::make(NetworkTarget::host(host), waiter);
  if (!monitor->start()) {
    return 1;
  }
  if (!monitor->reachability().reachable()) {
    std::cout << "offline: waiting for " << host << "\n";
    if (!waiter->waitUntilReachable(*monitor, std::chrono::seconds(60))) {
      return 1;
    }
  }
  std::cout << host << " can be reached via " << monitor->reachability().interfaceName << "\n";

  auto listener = std::make_shared<WaitingListener>();
  auto api = sdk.getAPIClient(listener);
  api->getAvailableNGOs(-1, -1);
  if (!listener->wait()) {
    return 1;
  }
  for (const auto& ngo : listener->ngos) {
    std::cout << ngo->id << "\n";
  }
  return 0;
}
