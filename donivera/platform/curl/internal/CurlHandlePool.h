// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <curl/curl.h>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace donivera::platform {

/// One easy handle and, inside it, the one connection it keeps alive; the rest is what an
/// exchange on it collects.
struct CurlHandle {
  CURL* easy = nullptr;
  std::string caFile;
  std::string received;
  std::size_t maxAnswerBytes = 0;
  /// Whether an exchange has run on it since it was made: it may keep a connection open.
  bool mayHoldConnection = false;
  char error[CURL_ERROR_SIZE] = {};
  /// The header lines of the last request, and what they were made from: the next request with
  /// the same headers sends them again without building them anew.
  curl_slist* headerLines = nullptr;
  std::vector<std::pair<std::string, std::string>> headerSource;
};

/// The easy handles of each host, each lent to one request at a time, so that how many a host has
/// bounds the connections to it. Requests beyond the cap wait in the order they came, within
/// their deadline. The cap is read at each borrow and return: above a lowered one, idle handles
/// close at the next borrow for their host and lent ones as they come back.
///
/// @par Thread safety
/// Every operation may be called from any thread at once.
class CurlHandlePool {
public:
  using Clock = std::chrono::steady_clock;

  /// `cap` gives the handles per host (at least 1 is used); `configure` sets up each new handle.
  CurlHandlePool(std::function<std::size_t()> cap, std::size_t maxAnswerBytes,
                 std::function<void(CurlHandle&)> configure);
  /// Closes the idle handles; every lent one must have come back (see waitForReturns).
  ~CurlHandlePool();
  CurlHandlePool(const CurlHandlePool&) = delete;
  CurlHandlePool& operator=(const CurlHandlePool&) = delete;

  /// A handle of `host` ("https://host:port"), or null with the reason in `why`: lending has
  /// stopped, curl could not make a handle, or none came free by `deadline`. Of the idle ones,
  /// the one this thread gave back last comes first, then the one given back last.
  CurlHandle* borrow(const std::string& host, Clock::time_point deadline, std::string& why);
  /// Hands a borrowed handle to the longest waiter of its host, keeps it idle, or closes it when
  /// the host is above its cap.
  void giveBack(const std::string& host, CurlHandle* handle);

  /// Refuses later borrows and wakes every waiting one, which then gets no handle. Lent handles
  /// stay lent until they come back.
  void stopLending();
  /// After stopLending: waits until every lent handle has come back.
  void waitForReturns();
  /// Closes every idle handle now, for an owner that must outlive them (their curl share).
  void closeIdle();

private:
  // A request waiting for a handle of its host. Shared with the one that hands it a handle, so
  // that the wake-up can come after the lock is let go (the waiter may have left by then).
  struct Waiter {
    CurlHandle* handed = nullptr;
    std::condition_variable wake;
  };

  struct Host {
    std::vector<CurlHandle*> idle;
    std::size_t created = 0;
    std::deque<std::shared_ptr<Waiter>> waiting;
  };

  std::size_t cap() const;
  CurlHandle* create();
  static void destroy(CurlHandle* h);

  const std::function<std::size_t()> cap_;
  const std::size_t maxAnswerBytes_;
  const std::function<void(CurlHandle&)> configure_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::unordered_map<std::string, Host> hosts_;
  std::size_t lent_ = 0;
  bool stopping_ = false;
};

} // namespace donivera::platform
