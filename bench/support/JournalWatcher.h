// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "SandboxAdmin.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

namespace donivera::bench {

/// Watches a run from a thread of its own: a benchmark's own step every tick, and the sandbox's
/// request journal read often enough that it does not forget entries first (it keeps the newest
/// thousand). Every new entry goes to `onEntry`, oldest first, on the watching thread.
class JournalWatcher {
public:
  using OnEntry = std::function<void(const nlohmann::json& entry)>;

  JournalWatcher(SandboxAdmin& admin, OnEntry onEntry);
  ~JournalWatcher();
  JournalWatcher(const JournalWatcher&) = delete;
  JournalWatcher& operator=(const JournalWatcher&) = delete;

  /// Starts watching: `onTick` every `tick`, the journal every `read` and once more on stop().
  void start(std::chrono::milliseconds tick, std::chrono::milliseconds read,
             std::function<void()> onTick = {});
  void stop();

  /// Reads what the journal holds by now, on the calling thread; only while not watching.
  void readJournal();

  /// Whether some entries were gone before they were read.
  bool journalGap() const { return gap_; }
  void forgetGap() { gap_ = false; }

private:
  SandboxAdmin& admin_;
  const OnEntry onEntry_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::uint64_t lastSeq_ = 0;
  bool gap_ = false;
};

} // namespace donivera::bench
