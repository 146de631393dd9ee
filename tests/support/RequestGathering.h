// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "tests/support/TestHttpsServer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace donivera::testing {

/// A script step that holds each request until `want()` are in the server at once, and notes the
/// most it saw at once. Waiting for the count instead of sleeping makes "reaches N at once" hold
/// on a slow or loaded machine; the deadline makes a client that never gets there fail rather
/// than hang. The short hold once the count is reached gives a client that goes past it room to
/// show that.
class RequestGathering {
public:
  explicit RequestGathering(std::function<std::size_t()> want,
                            std::chrono::milliseconds deadline = std::chrono::seconds(10))
      : want_(std::move(want)), deadline_(deadline) {}

  /// Call from the script; answers 200 with "{}".
  Reply hold() {
    std::unique_lock lock(mutex_);
    ++running_;
    peak_ = std::max(peak_, running_);
    gathered_.notify_all();
    gathered_.wait_for(lock, deadline_, [&] { return peak_ >= want_(); });
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lock.lock();
    --running_;
    return Reply::json(200, "{}");
  }

  /// The most requests held at once since the start or the last resetPeak().
  std::size_t peak() {
    std::lock_guard lock(mutex_);
    return peak_;
  }
  /// Starts counting anew, for the next round of requests.
  void resetPeak() {
    std::lock_guard lock(mutex_);
    peak_ = running_;
  }

private:
  const std::function<std::size_t()> want_;
  const std::chrono::milliseconds deadline_;
  std::mutex mutex_;
  std::condition_variable gathered_;
  std::size_t running_ = 0;
  std::size_t peak_ = 0;
};

} // namespace donivera::testing
