// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/internal/BackgroundQueue.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace donivera::platform {

/// A background queue that starts a thread whenever every thread it has is busy, up to a cap,
/// and lets a thread go once it has been idle for a while. Work beyond the cap waits and starts
/// in submission order as threads come free. Work submitted from inside an item usually runs on
/// the same thread once that item ends; should the item wait for it, another thread takes it
/// about a millisecond later.
///
/// Our work items block on the network for most of their life, so a fixed small pool would cap
/// the requests in flight; growing on demand keeps them concurrent, the cap keeps a burst from
/// starting thousands of threads.
///
/// Threads are detached and share the pool's state: destroying a pool waits for the work already
/// submitted, then for its threads to leave. A pool that is never destroyed (the process-wide one)
/// never makes exit wait.
///
/// @par Thread safety
/// Every operation may be called from any thread at once.
class ElasticPool : public BackgroundQueue {
public:
  /// Read on every decision to start a thread, so a changed setting applies to the next one.
  using CapSource = std::function<std::size_t()>;

  ElasticPool(CapSource cap, std::chrono::milliseconds idleTimeout);
  ~ElasticPool() override;
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  void submit(WorkItem item) override;

  /// Work that has not started from now on is dropped, and submit drops what it is given. Threads
  /// stay parked from then on (exit ends them) until the pool is destroyed.
  void abandonPending();

  /// Threads alive now, and the most there have been at once.
  std::size_t threadCount() const;
  std::size_t peakThreadCount() const;

private:
  struct State;
  static void work(const std::shared_ptr<State>& state);
  // One idle thread's turn as the watch over promised work, until the pool is quiet or it should
  // take work itself. Called and returning with the lock held.
  static void watch(const std::shared_ptr<State>& state, std::unique_lock<std::mutex>& lock);
  // Starts a thread when the cap allows, with the lock held; false when none was started.
  static bool startThread(const std::shared_ptr<State>& state, std::unique_lock<std::mutex>& lock);
  std::shared_ptr<State> state_;
};

} // namespace donivera::platform
