// SPDX-License-Identifier: Apache-2.0
#include "donivera/core/Settings.h"
#include "donivera/platform/internal/BackgroundQueue.h"
#include "donivera/platform/queue/internal/ElasticPool.h"
#include "tests/support/ConsoleCapture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace donivera::platform {
namespace {

using namespace std::chrono_literals;

// Work items that hold their thread until the test lets them go.
class Gate {
public:
  void enter(int id) {
    std::unique_lock lock(mutex_);
    started_.push_back(id);
    ++running_;
    peakRunning_ = std::max(peakRunning_, running_);
    changed_.notify_all();
    changed_.wait(lock, [&] { return releases_ > 0 || all_; });
    if (!all_) {
      --releases_;
    }
    --running_;
    ++finished_;
    changed_.notify_all();
  }
  void releaseOne() {
    std::lock_guard lock(mutex_);
    ++releases_;
    changed_.notify_all();
  }
  void releaseAll() {
    std::lock_guard lock(mutex_);
    all_ = true;
    changed_.notify_all();
  }
  bool waitRunning(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return running_ == n; });
  }
  bool waitFinished(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return finished_ == n; });
  }
  std::vector<int> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  int peakRunning() {
    std::lock_guard lock(mutex_);
    return peakRunning_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> started_;
  int running_ = 0;
  int peakRunning_ = 0;
  int finished_ = 0;
  int releases_ = 0;
  bool all_ = false;
};

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(ElasticPool, GrowsWhileEveryThreadIsBusyAndRunsOffTheCallersThread) {
  Gate gate;
  std::mutex idsMutex;
  std::vector<std::thread::id> ids;
  {
    ElasticPool pool([] { return std::size_t{64}; }, 5s);
    for (int i = 0; i < 8; ++i) {
      pool.submit([&, i] {
        {
          std::lock_guard lock(idsMutex);
          ids.push_back(std::this_thread::get_id());
        }
        gate.enter(i);
      });
    }
    // All eight block at once: only possible if the pool started a thread for each.
    ASSERT_TRUE(gate.waitRunning(8));
    EXPECT_EQ(pool.threadCount(), 8u);
    gate.releaseAll();
  }
  for (const auto& id : ids) {
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST(ElasticPool, ReusesAnIdleThreadInsteadOfStartingOne) {
  ElasticPool pool([] { return std::size_t{64}; }, 5s);
  for (int i = 0; i < 20; ++i) {
    std::atomic<bool> done{false};
    pool.submit([&] { done = true; });
    ASSERT_TRUE(eventually([&] { return done.load(); }));
    // Let the thread get back to waiting before the next submit.
    ASSERT_TRUE(eventually([&] { return pool.threadCount() == 1; }));
  }
  EXPECT_EQ(pool.peakThreadCount(), 1u);
}

TEST(ElasticPool, WorkBeyondTheCapWaitsAndStartsInSubmissionOrder) {
  Gate gate;
  ElasticPool pool([] { return std::size_t{2}; }, 5s);
  for (int i = 0; i < 6; ++i) {
    pool.submit([&gate, i] { gate.enter(i); }); // returns although every thread is held
  }
  ASSERT_TRUE(gate.waitRunning(2));
  for (int finished = 1; finished <= 4; ++finished) {
    gate.releaseOne();
    ASSERT_TRUE(gate.waitFinished(finished));
    ASSERT_TRUE(gate.waitRunning(2));
  }
  gate.releaseAll();
  ASSERT_TRUE(gate.waitFinished(6));
  const std::vector<int> started = gate.started();
  ASSERT_EQ(started.size(), 6u);
  EXPECT_EQ(std::vector<int>(started.begin() + 2, started.end()), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(gate.peakRunning(), 2);
  EXPECT_EQ(pool.peakThreadCount(), 2u);
}

TEST(ElasticPool, ARaisedCapAppliesToTheNextSubmit) {
  Gate gate;
  std::atomic<std::size_t> cap{1};
  ElasticPool pool([&] { return cap.load(); }, 5s);
  pool.submit([&] { gate.enter(0); });
  pool.submit([&] { gate.enter(1); });
  ASSERT_TRUE(gate.waitRunning(1));
  cap = 3;
  pool.submit([&] { gate.enter(2); });
  EXPECT_TRUE(gate.waitRunning(2));
  gate.releaseAll();
  EXPECT_TRUE(gate.waitFinished(3));
}

// Threads started under a higher cap must not go on taking work beside each other once it is
// lowered: the cap is the most that runs at once, not only the most that are started.
TEST(ElasticPool, ALoweredCapHoldsForThreadsAlreadyThere) {
  std::atomic<std::size_t> cap{3};
  ElasticPool pool([&] { return cap.load(); }, 5s);
  Gate first;
  for (int i = 0; i < 3; ++i) {
    pool.submit([&, i] { first.enter(i); });
  }
  ASSERT_TRUE(first.waitRunning(3));
  cap = 1;
  first.releaseAll();
  ASSERT_TRUE(first.waitFinished(3));
  Gate second;
  for (int i = 0; i < 3; ++i) {
    pool.submit([&, i] { second.enter(i); });
  }
  for (int finished = 1; finished <= 3; ++finished) {
    ASSERT_TRUE(second.waitRunning(1));
    second.releaseOne();
    ASSERT_TRUE(second.waitFinished(finished));
  }
  EXPECT_EQ(second.peakRunning(), 1);
  EXPECT_EQ(second.started(), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(eventually([&] { return pool.threadCount() == 1; }));
}

// A thread that submits from inside its item takes that work itself once the item ends, unless
// the item waits for that very work: then it must still run, on another thread, or at the cap on
// the idle one that watches the queue.
TEST(ElasticPool, AnItemThatWaitsForWorkItSubmittedGetsIt) {
  for (const std::size_t cap : {2, 4}) {
    SCOPED_TRACE(cap);
    ElasticPool pool([cap] { return cap; }, 5s);
    // Two items at once leave two idle threads behind, of a pool busy enough to watch: one
    // takes the item below, the other watches.
    Gate warm;
    for (int i = 0; i < 2; ++i) {
      pool.submit([&, i] { warm.enter(i); });
    }
    ASSERT_TRUE(warm.waitRunning(2));
    warm.releaseAll();
    ASSERT_TRUE(warm.waitFinished(2));
    std::this_thread::sleep_for(5ms);

    std::mutex mutex;
    std::condition_variable changed;
    bool inner = false;
    bool outerSawInner = false;
    bool outerDone = false;
    pool.submit([&] {
      pool.submit([&] {
        std::lock_guard lock(mutex);
        inner = true;
        changed.notify_all();
      });
      std::unique_lock lock(mutex);
      outerSawInner = changed.wait_for(lock, 10s, [&] { return inner; });
      outerDone = true;
      changed.notify_all();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return outerDone; }));
    EXPECT_TRUE(outerSawInner);
  }
}

TEST(ElasticPool, IdleThreadsLeave) {
  ElasticPool pool([] { return std::size_t{64}; }, 50ms);
  Gate gate;
  for (int i = 0; i < 4; ++i) {
    pool.submit([&, i] { gate.enter(i); });
  }
  ASSERT_TRUE(gate.waitRunning(4));
  gate.releaseAll();
  EXPECT_TRUE(eventually([&] { return pool.threadCount() == 0; }));
  // And it grows again afterwards.
  std::atomic<bool> ran{false};
  pool.submit([&] { ran = true; });
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST(ElasticPool, AThrowingItemIsLoggedAndTheThreadGoesOn) {
  donivera::testing::ConsoleCapture console;
  std::atomic<int> ran{0};
  {
    ElasticPool pool([] { return std::size_t{1}; }, 5s);
    pool.submit([] { throw std::runtime_error("boom"); });
    pool.submit([] { throw 42; });
    pool.submit([&] { ++ran; });
  }
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(console.lines(),
            (std::vector<std::string>{"Background work failed: boom",
                                      "Background work failed with an unknown exception"}));
}

TEST(ElasticPool, DestroyingWaitsForSubmittedWork) {
  std::atomic<int> ran{0};
  {
    ElasticPool pool([] { return std::size_t{2}; }, 5s);
    for (int i = 0; i < 50; ++i) {
      pool.submit([&] {
        std::this_thread::sleep_for(1ms);
        ++ran;
      });
    }
  }
  EXPECT_EQ(ran, 50);
}

// Abandoning is what exit does. A thread that ended then would run its thread-exit clean-up
// (OpenSSL's among it, for a thread that ran an exchange) while the process tears those libraries
// down, which corrupted the heap now and then; so the threads stay parked and exit ends them.
TEST(ElasticPool, AbandonedWorkIsDroppedNotRunAndItsThreadsStayParked) {
  Gate gate;
  std::atomic<int> ranLater{0};
  ElasticPool pool([] { return std::size_t{2}; }, 50ms);
  pool.submit([&] { gate.enter(0); });
  pool.submit([&] { gate.enter(1); });
  ASSERT_TRUE(gate.waitRunning(2));
  pool.submit([&] { ++ranLater; });
  pool.abandonPending();
  pool.submit([&] { ++ranLater; });
  gate.releaseAll();
  ASSERT_TRUE(gate.waitFinished(2));
  std::this_thread::sleep_for(300ms); // well past the idle time-out
  EXPECT_EQ(pool.threadCount(), 2u);
  EXPECT_EQ(ranLater, 0);
}

// The process-wide queue with work running forever and more waiting behind the cap: exit must
// neither crash nor wait for it.
TEST(GlobalBackgroundQueueDeathTest, ExitWithWorkPendingNeitherCrashesNorHangs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Settings::setBackgroundThreadCap(2);
        auto queue = globalBackgroundQueue();
        // Leaked: destroying a condition variable that threads wait on blocks in glibc.
        auto* never = new std::mutex;
        auto* forever = new std::condition_variable;
        std::atomic<int> running{0};
        for (int i = 0; i < 10; ++i) {
          queue->submit([&running, never, forever] {
            ++running;
            std::unique_lock lock(*never);
            forever->wait(lock, [] { return false; });
          });
        }
        while (running < 2) {
          std::this_thread::sleep_for(1ms);
        }
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

} // namespace
} // namespace donivera::platform
