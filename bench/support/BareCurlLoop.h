// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace donivera::bench {

/// The floor a benchmark holds the library against: one thread keeps `inFlight` easy handles on
/// one multi handle busy with the same GET, and does nothing else.
class BareCurlLoop {
public:
  /// A request's end: whether it was a 200, and its time from being added to being done.
  using Done = std::function<void(bool ok, double microseconds)>;

  /// GETs of `url` with the library's headers and `key`, trusting `caFile`. `keptConnections`
  /// sizes curl's connection cache (0: curl's own default).
  BareCurlLoop(const std::string& url, const std::string& caFile, const std::string& key,
               int inFlight, long keptConnections = 0);
  ~BareCurlLoop();
  BareCurlLoop(const BareCurlLoop&) = delete;
  BareCurlLoop& operator=(const BareCurlLoop&) = delete;

  /// Runs `count` requests with every handle busy while some remain; `done`, when given, hears of
  /// each as it ends.
  void run(int count, const Done& done = {});

private:
  struct Transfer {
    void* easy = nullptr;
    std::string body;
    std::chrono::steady_clock::time_point started;
  };

  void launch(Transfer& t);

  void* multi_;
  void* headers_ = nullptr;
  std::vector<Transfer> transfers_;
};

/// The other floor: `threads` threads, each with an easy handle of its own, GET the same URL back
/// to back. This is what a client that blocks one thread per request can reach at best, so it is
/// the limit for the library's own exchanges, which run on the calling thread. The threads live
/// as long as the object and each makes and keeps its own handle, so that every run, the first
/// included, finds each handle on the thread (and in the allocator arena) that made it.
class BareCurlThreads {
public:
  /// A request's end, as for the loop.
  using Done = BareCurlLoop::Done;

  /// GETs of `url` with the library's headers and `key`, trusting `caFile`.
  BareCurlThreads(const std::string& url, const std::string& caFile, const std::string& key,
                  int threads);
  ~BareCurlThreads();
  BareCurlThreads(const BareCurlThreads&) = delete;
  BareCurlThreads& operator=(const BareCurlThreads&) = delete;

  /// Runs `count` requests over all the threads; `done`, when given, hears of each after the last
  /// has ended (from the calling thread), so that it costs the timed requests nothing.
  void run(int count, const Done& done = {});

private:
  void work(std::size_t index);

  const std::string url_;
  const std::string caFile_;
  void* headers_ = nullptr;
  std::mutex mutex_;
  std::condition_variable started_;
  std::condition_variable ended_;
  std::uint64_t run_ = 0; // counts the runs; a thread takes part in each once
  bool stopping_ = false;
  std::size_t finished_ = 0;
  std::atomic<int> remaining_{0};
  std::vector<std::vector<std::pair<bool, double>>> ends_;
  std::vector<std::thread> threads_;
};

} // namespace donivera::bench
