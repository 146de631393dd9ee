// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/queue/internal/ElasticPool.h"

#include "donivera/core/Diagnostics.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace donivera::platform {

struct ElasticPool::State {
  CapSource cap;
  std::chrono::milliseconds idleTimeout;

  std::mutex mutex;
  std::condition_variable workReady;
  std::condition_variable threadLeft;
  std::deque<WorkItem> pending;
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t spinning = 0;            // threads between items, looking for the next one
  std::atomic<std::size_t> waiting{0}; // pending.size(), for the spinning threads to read

  std::size_t peak = 0;
  bool stopping = false;
  bool abandoned = false;
};

namespace {

// A listener's next request usually comes while another thread's item is ending: a thread that
// has just finished looks for work this long before it sleeps, so that such a hand-over costs no
// sleep and wake-up.
constexpr auto kSpin = std::chrono::microseconds(20);

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

void runGuarded(WorkItem& item) {
  runReportingFailure({"Background work failed"}, item);
}

} // namespace

ElasticPool::ElasticPool(CapSource cap, std::chrono::milliseconds idleTimeout)
    : state_(std::make_shared<State>()) {
  state_->cap = std::move(cap);
  state_->idleTimeout = idleTimeout;
}

ElasticPool::~ElasticPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->workReady.notify_all();
  state_->threadLeft.wait(lock, [&] { return state_->threads == 0; });
}

void ElasticPool::submit(WorkItem item) {
  auto& s = *state_;
  std::unique_lock lock(s.mutex);
  if (s.abandoned) {
    return;
  }
  s.pending.push_back(std::move(item));
  s.waiting.store(s.pending.size(), std::memory_order_relaxed);
  // Threads between items each take one item, then idle ones; start a thread only for what
  // they cannot cover.
  if (s.pending.size() <= s.spinning) {
    return;
  }
  if (s.pending.size() <= s.spinning + s.idle) {
    // Woken after the lock is let go, so that the idle thread does not wake only to wait for it.
    lock.unlock();
    s.workReady.notify_one();
    return;
  }
  if (s.threads >= std::max<std::size_t>(1, s.cap())) {
    return;
  }
  try {
    std::thread(work, state_).detach();
  } catch (const std::system_error& e) {
    // The item stays queued for the threads there are, or for the next submit to try again.
    lock.unlock();
    writeDiagnosticLine(std::string("Background queue could not start a thread: ") + e.what());
    return;
  }
  ++s.threads;
  s.peak = std::max(s.peak, s.threads);
}

void ElasticPool::work(const std::shared_ptr<State>& state) {
  auto& s = *state;
  std::unique_lock lock(s.mutex);
  bool spun = false; // since the last item
  for (;;) {
    if (!s.pending.empty() && !s.abandoned) {
      if (s.threads > std::max<std::size_t>(1, s.cap())) {
        // The cap was lowered: threads above it leave instead of running beside the others (the
        // item goes to one that stays, below).
        break;
      }
      WorkItem item = std::move(s.pending.front());
      s.pending.pop_front();
      s.waiting.store(s.pending.size(), std::memory_order_relaxed);
      lock.unlock();
      runGuarded(item);
      // Whatever the item captured goes before the lock is taken again.
      item = nullptr;
      lock.lock();
      spun = false;
      continue;
    }
    if (s.abandoned && !s.stopping) {
      // The process is exiting. Ending the thread now would run its thread-exit clean-up (OpenSSL
      // frees its per-thread state) while exit tears those libraries down; stay parked instead.
      s.workReady.wait(lock, [&] { return s.stopping; });
    }
    if (s.stopping || s.abandoned) {
      break;
    }
    if (!spun) {
      spun = true;
      ++s.spinning;
      lock.unlock();
      const auto until = std::chrono::steady_clock::now() + kSpin;
      while (s.waiting.load(std::memory_order_relaxed) == 0 &&
             std::chrono::steady_clock::now() < until) {
        pause();
      }
      lock.lock();
      --s.spinning;
      continue; // the item, if one came, is taken above
    }
    spun = false;
    ++s.idle;
    const bool woken = s.workReady.wait_for(
        lock, s.idleTimeout, [&] { return !s.pending.empty() || s.stopping || s.abandoned; });
    --s.idle;
    if (!woken) {
      break;
    }
  }
  --s.threads;
  s.threadLeft.notify_all();
  if (!s.pending.empty()) {
    // Counted out first, so that the thread woken here does not leave for the same reason.
    s.workReady.notify_one();
  }
}

void ElasticPool::abandonPending() {
  std::deque<WorkItem> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->abandoned = true;
    dropped.swap(state_->pending);
    state_->waiting.store(0, std::memory_order_relaxed);
    state_->workReady.notify_all();
  }
}

std::size_t ElasticPool::threadCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

std::size_t ElasticPool::peakThreadCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->peak;
}

} // namespace donivera::platform
