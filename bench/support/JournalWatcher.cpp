// SPDX-License-Identifier: Apache-2.0
#include "JournalWatcher.h"

#include <algorithm>
#include <string>

namespace donivera::bench {

// Polls the sandbox's request journal and passes on the entries it has not yet seen. lastSeq_
// carries the position from one read to the next, across restarts too. It and gap_ have no lock,
// so use them from other threads only after stop() has joined the watcher.
JournalWatcher::JournalWatcher(SandboxAdmin& admin, OnEntry onEntry)
    : admin_(admin), onEntry_(std::move(onEntry)) {}

JournalWatcher::~JournalWatcher() {
  if (thread_.joinable()) {
    stop();
  }
}

void JournalWatcher::start(std::chrono::milliseconds tick, std::chrono::milliseconds read,
                           std::function<void()> onTick) {
  stop_ = false;
  thread_ = std::thread([this, tick, read, onTick = std::move(onTick)] {
    auto lastRead = std::chrono::steady_clock::now();
    while (!stop_) {
      if (onTick) {
        onTick();
      }
      if (std::chrono::steady_clock::now() - lastRead >= read) {
        readJournal();
        lastRead = std::chrono::steady_clock::now();
      }
      std::this_thread::sleep_for(tick);
    }
    // Picks up entries that arrived after the last periodic read.
    readJournal();
  });
}

void JournalWatcher::stop() {
  stop_ = true;
  thread_.join();
}

void JournalWatcher::readJournal() {
  std::string body;
  if (admin_.get("/_sandbox/requests?since=" + std::to_string(lastSeq_), body) != 200) {
    return;
  }
  // With exceptions off, a malformed body gives a discarded value, which fails is_object().
  const auto answer = nlohmann::json::parse(body, nullptr, false);
  if (!answer.is_object() || !answer["requests"].is_array()) {
    return;
  }
  for (const auto& e : answer["requests"]) {
    const auto seq = e.value("seq", std::uint64_t{0});
    // After entry 7, an entry 9 marks a gap; the mark stays until forgetGap().
    gap_ = gap_ || seq != lastSeq_ + 1;
    lastSeq_ = std::max(lastSeq_, seq);
    onEntry_(e);
  }
}

} // namespace donivera::bench
