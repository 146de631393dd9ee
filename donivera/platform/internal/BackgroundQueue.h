// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <memory>

namespace donivera::platform {

/// One unit of background work.
using WorkItem = std::function<void()>;

/// Runs work items concurrently, off the submitting thread.
///
/// @par Thread safety
/// `submit` may be called from any thread at once and never blocks on the work. Items run on the
/// queue's own threads; several may run at the same time, in no particular order of completion.
class BackgroundQueue {
public:
  virtual ~BackgroundQueue() = default;

  /// Queues `item` and returns at once. An exception thrown out of `item` is caught and logged.
  virtual void submit(WorkItem item) = 0;
};

/// The process-wide background queue that API requests run on. Created on first use; it lives
/// until the process exits. Work that has not started when the process begins to exit is dropped;
/// work that is running is left to finish or to end with the process. Any thread.
std::shared_ptr<BackgroundQueue> globalBackgroundQueue();

} // namespace donivera::platform
