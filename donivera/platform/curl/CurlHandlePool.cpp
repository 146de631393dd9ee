// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/curl/internal/CurlHandlePool.h"

#include <algorithm>
#include <utility>

namespace donivera::platform {

namespace {
// Only compared with the idle handles, never followed: it may be gone.
thread_local const CurlHandle* lastGivenBack = nullptr;
} // namespace

CurlHandlePool::CurlHandlePool(std::function<std::size_t()> cap, std::size_t maxAnswerBytes,
                               std::function<void(CurlHandle&)> configure)
    : cap_(std::move(cap)), maxAnswerBytes_(maxAnswerBytes), configure_(std::move(configure)) {}

CurlHandlePool::~CurlHandlePool() {
  closeIdle();
}

void CurlHandlePool::closeIdle() {
  std::vector<CurlHandle*> closing;
  {
    std::lock_guard lock(mutex_);
    for (auto& [key, host] : hosts_) {
      host.created -= host.idle.size();
      closing.insert(closing.end(), host.idle.begin(), host.idle.end());
      host.idle.clear();
    }
  }
  for (CurlHandle* h : closing) {
    destroy(h);
  }
}

CurlHandle* CurlHandlePool::borrow(const std::string& key, Clock::time_point deadline,
                                   std::string& why) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    why = "the HTTP client has shut down";
    return nullptr;
  }
  Host& host = hosts_[key];
  const std::size_t limit = cap();
  std::vector<CurlHandle*> retired;
  // The cap was lowered: the oldest idle connections go first.
  while (host.created > limit && !host.idle.empty()) {
    retired.push_back(host.idle.front());
    host.idle.erase(host.idle.begin());
    --host.created;
  }
  if (!retired.empty()) {
    lock.unlock();
    for (CurlHandle* h : retired) {
      destroy(h);
    }
    lock.lock();
    if (stopping_) {
      why = "the HTTP client has shut down";
      return nullptr;
    }
  }
  CurlHandle* handle = nullptr;
  if (!host.idle.empty()) {
    // The one this thread gave back last, when it is idle: curl's buffers in it were allocated
    // and freed on this thread, so they stay in its allocator's arena and its caches. Otherwise
    // the one used last: its connection is the least likely to have been closed idle.
    const auto mine = std::find(host.idle.begin(), host.idle.end(), lastGivenBack);
    const auto taken = mine != host.idle.end() ? mine : host.idle.end() - 1;
    handle = *taken;
    host.idle.erase(taken);
  } else if (host.created < limit) {
    ++host.created;
    lock.unlock();
    handle = create();
    lock.lock();
    if (handle == nullptr) {
      --host.created;
      why = "curl_easy_init failed";
      return nullptr;
    }
  } else {
    const auto me = std::make_shared<Waiter>();
    host.waiting.push_back(me);
    me->wake.wait_until(lock, deadline, [&] { return me->handed != nullptr || stopping_; });
    if (me->handed == nullptr) {
      host.waiting.erase(std::find(host.waiting.begin(), host.waiting.end(), me));
      why = stopping_ ? "the HTTP client has shut down"
                      : "no connection to the host came free within the time-out";
      return nullptr;
    }
    // Handed over still lent, so that waitForReturns() waits for this exchange too.
    return me->handed;
  }
  ++lent_;
  return handle;
}

void CurlHandlePool::giveBack(const std::string& key, CurlHandle* handle) {
  lastGivenBack = handle;
  std::unique_lock lock(mutex_);
  Host& host = hosts_[key];
  if (host.created > cap()) {
    // Above a lowered cap: this connection closes instead of serving the next request.
    --host.created;
    if (--lent_ == 0 && stopping_) {
      returned_.notify_all();
    }
    lock.unlock();
    destroy(handle);
    return;
  }
  if (!host.waiting.empty() && !stopping_) {
    // Straight to the longest waiter: a thread that asks again at once cannot take it first and
    // leave the woken one to sleep again.
    const std::shared_ptr<Waiter> next = std::move(host.waiting.front());
    host.waiting.pop_front();
    next->handed = handle;
    // Woken once the lock is free, so that it does not wake only to wait for the lock.
    lock.unlock();
    next->wake.notify_one();
    return;
  }
  host.idle.push_back(handle);
  if (--lent_ == 0 && stopping_) {
    returned_.notify_all();
  }
}

void CurlHandlePool::stopLending() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  for (auto& [key, host] : hosts_) {
    for (const auto& w : host.waiting) {
      w->wake.notify_one();
    }
  }
}

void CurlHandlePool::waitForReturns() {
  std::unique_lock lock(mutex_);
  returned_.wait(lock, [&] { return lent_ == 0; });
}

std::size_t CurlHandlePool::cap() const {
  return std::max<std::size_t>(1, cap_());
}

CurlHandle* CurlHandlePool::create() {
  CURL* e = curl_easy_init();
  if (e == nullptr) {
    return nullptr;
  }
  auto* h = new CurlHandle;
  h->easy = e;
  h->maxAnswerBytes = maxAnswerBytes_;
  configure_(*h);
  return h;
}

void CurlHandlePool::destroy(CurlHandle* h) {
  curl_easy_cleanup(h->easy);
  curl_slist_free_all(h->headerLines);
  delete h;
}

} // namespace donivera::platform
