// SPDX-License-Identifier: Apache-2.0
// For the monitor's tests only: what a process holds, and a listener that records.
#pragma once

#include "donivera/platform/NetworkListener.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace donivera::platform::testing {

/// Entries of a /proc/self folder: threads ("task") or descriptors ("fd").
inline std::size_t procEntries(const char* folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path("/proc/self") / folder)) {
    ++count;
  }
  return count;
}

/// `procEntries(folder)` once it is at most `atMost`, or as it stands after `limit`. GDBus closes
/// a dropped bus connection on its own thread a moment later: that is no leak, one per cycle is.
inline std::size_t settledProcEntries(const char* folder, std::size_t atMost,
                                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto until = std::chrono::steady_clock::now() + limit;
  auto count = procEntries(folder);
  while (count > atMost && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = procEntries(folder);
  }
  return count;
}

/// Keeps every reading it hears and lets a test wait for the next.
class RecordingListener : public NetworkListener {
public:
  void reachabilityChanged(const NetworkTarget&, const Reachability& now) override {
    std::lock_guard lock(mutex_);
    heard_.push_back(now);
    changed_.notify_all();
  }

  /// Waits until `count` readings were heard or `limit` passed; true when they were.
  bool waitFor(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return heard_.size() >= count; });
  }

  std::vector<Reachability> heard() const {
    std::lock_guard lock(mutex_);
    return heard_;
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Reachability> heard_;
};

} // namespace donivera::platform::testing
