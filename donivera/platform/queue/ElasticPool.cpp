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
  using Clock = std::chrono::steady_clock;
  struct Pending {
    WorkItem item;
    Clock::time_point since;
  };

  CapSource cap;
  std::chrono::milliseconds idleTimeout;
  // The cap in force: at least one thread, whatever the setting says.
  std::size_t capNow() const { return std::max<std::size_t>(1, cap()); }

  std::mutex mutex;
  std::condition_variable workReady;
  std::condition_variable threadLeft;
  std::condition_variable watchEnds; // the watch's own wait, so that no submit wakes it for work
  std::deque<Pending> pending;
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t spinning = 0;            // threads between items, looking for the next one
  std::size_t returning = 0;           // threads that submitted from inside their item (below)
  bool watching = false;               // an idle thread is the watch (below)
  bool watchCalled = false;            // and is to take work itself, as any idle thread would
  Clock::time_point lastSubmit;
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

// A listener usually makes its next request from inside its callback, on one of our threads,
// which is free again a moment later. Waking another thread for that request cost a sleep and a
// wake-up per request, so the thread that submits it takes it itself once its item ends. Should
// that item block instead (a listener that waits for the answer it asked for), the watch, one
// idle thread that looks at the queue every tick while the pool is busy, gives work that has
// waited `kOverdue` to another thread (or takes it itself at the cap). Without a watch, nothing
// is promised.
constexpr auto kWatchTick = std::chrono::milliseconds(1);
constexpr auto kOverdue = std::chrono::milliseconds(1);
// The watch stands down once no work has come for this long.
constexpr auto kBusySpell = std::chrono::milliseconds(50);

thread_local const void* runningFor = nullptr; // the pool whose item this thread runs
thread_local bool returningHere = false;       // this thread counts in that pool's `returning`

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
  state_->watchEnds.notify_all();
  state_->threadLeft.wait(lock, [&] { return state_->threads == 0; });
}

void ElasticPool::submit(WorkItem item) {
  auto& s = *state_;
  const auto now = State::Clock::now(); // read before the lock, to hold it no longer
  std::unique_lock lock(s.mutex);
  if (s.abandoned) {
    return;
  }
  s.pending.push_back({std::move(item), now});
  s.lastSubmit = now;
  s.waiting.store(s.pending.size(), std::memory_order_relaxed);
  if (runningFor == &s && !returningHere && s.watching) {
    returningHere = true;
    ++s.returning;
  }
  // Threads between items, and threads that will be once their item ends, each take one item,
  // then idle ones; start a thread only for what they cannot cover.
  if (s.pending.size() <= s.spinning + s.returning) {
    return;
  }
  if (s.pending.size() <= s.spinning + s.returning + s.idle) {
    // Woken after the lock is let go, so that the idle thread does not wake only to wait for it.
    lock.unlock();
    s.workReady.notify_one();
    return;
  }
  if (s.watching && !s.watchCalled) {
    // The watch is idle too: it takes the work rather than a thread being started for it.
    s.watchCalled = true;
    lock.unlock();
    s.watchEnds.notify_one();
    return;
  }
  startThread(state_, lock);
}

bool ElasticPool::startThread(const std::shared_ptr<State>& state,
                              std::unique_lock<std::mutex>& lock) {
  auto& s = *state;
  if (s.threads >= s.capNow()) {
    return false;
  }
  try {
    std::thread(work, state).detach();
  } catch (const std::system_error& e) {
    // The item stays queued for the threads there are, or for the next submit to try again.
    lock.unlock();
    writeDiagnosticLine(std::string("Background queue could not start a thread: ") + e.what());
    lock.lock();
    return false;
  }
  ++s.threads;
  s.peak = std::max(s.peak, s.threads);
  return true;
}

void ElasticPool::work(const std::shared_ptr<State>& state) {
  auto& s = *state;
  std::unique_lock lock(s.mutex);
  bool spun = false; // since the last item
  for (;;) {
    if (!s.pending.empty() && !s.abandoned) {
      if (s.threads > s.capNow()) {
        // The cap was lowered: threads above it leave instead of running beside the others (the
        // item goes to one that stays, below).
        break;
      }
      WorkItem item = std::move(s.pending.front().item);
      s.pending.pop_front();
      s.waiting.store(s.pending.size(), std::memory_order_relaxed);
      lock.unlock();
      runningFor = &s;
      runGuarded(item);
      runningFor = nullptr;
      // Whatever the item captured goes before the lock is taken again.
      item = nullptr;
      lock.lock();
      if (returningHere) {
        returningHere = false;
        --s.returning;
      }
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
    if (!s.watching && State::Clock::now() - s.lastSubmit < kBusySpell) {
      watch(state, lock);
      continue;
    }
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

void ElasticPool::watch(const std::shared_ptr<State>& state, std::unique_lock<std::mutex>& lock) {
  auto& s = *state;
  s.watching = true;
  while (!s.stopping && !s.abandoned) {
    s.watchEnds.wait_for(lock, kWatchTick);
    if (s.watchCalled) {
      break;
    }
    const auto now = State::Clock::now();
    if (!s.pending.empty() && now - s.pending.front().since >= kOverdue) {
      // A thread promised to take it and has not: another one does.
      if (s.idle > 0) {
        s.workReady.notify_one();
      } else if (!startThread(state, lock)) {
        break; // at the cap, or no thread would start: this thread takes it
      }
    } else if (s.pending.empty() && now - s.lastSubmit >= kBusySpell) {
      break;
    }
  }
  s.watching = false;
  s.watchCalled = false;
}

void ElasticPool::abandonPending() {
  std::deque<State::Pending> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->abandoned = true;
    dropped.swap(state_->pending);
    state_->waiting.store(0, std::memory_order_relaxed);
    state_->workReady.notify_all();
    state_->watchEnds.notify_all();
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
