// SPDX-License-Identifier: Apache-2.0
#include "BareCurlLoop.h"

#include <atomic>
#include <curl/curl.h>
#include <thread>
#include <utility>

namespace donivera::bench {
namespace {

// Sends GETs to one URL through bare libcurl in two ways and reports each request's success and
// time. BareCurlLoop multiplexes a fixed set of easy handles on one multi handle in the calling
// thread: a finished transfer is taken off, reported and, while requests remain, put back.
// BareCurlThreads keeps a blocking easy handle per worker; run() wakes the workers by raising
// run_, they draw requests from the shared counter remaining_, and run() reports after the last
// has checked in.
curl_slist* libraryHeaders(const std::string& key) {
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json; charset=UTF-8");
  headers = curl_slist_append(headers, "Accept: application/json");
  return curl_slist_append(headers, ("Authorization: " + key).c_str());
}

// Returning anything but the full byte count would make curl fail the transfer with a write error.
std::size_t appendTo(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

} // namespace

BareCurlLoop::BareCurlLoop(const std::string& url, const std::string& caFile,
                           const std::string& key, int inFlight, long keptConnections)
    : multi_(curl_multi_init()), transfers_(static_cast<std::size_t>(inFlight)) {
  curl_slist* headers = libraryHeaders(key);
  headers_ = headers;
  if (keptConnections > 0) {
    curl_multi_setopt(static_cast<CURLM*>(multi_), CURLMOPT_MAXCONNECTS, keptConnections);
  }
  for (auto& t : transfers_) {
    CURL* easy = curl_easy_init();
    t.easy = easy;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION, +[](char* d, std::size_t s, std::size_t n, void* u) {
          static_cast<Transfer*>(u)->body.append(d, s * n);
          return s * n;
        });
    // curl keeps these pointers into transfers_, so the vector must not be resized after this
    // loop.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
  }
}

BareCurlLoop::~BareCurlLoop() {
  for (auto& t : transfers_) {
    curl_easy_cleanup(static_cast<CURL*>(t.easy));
  }
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
  // curl does not copy the header list, so it has to outlive the easy handles that use it.
  curl_slist_free_all(static_cast<curl_slist*>(headers_));
}

void BareCurlLoop::launch(Transfer& t) {
  t.body.clear();
  t.started = std::chrono::steady_clock::now();
  curl_multi_add_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(t.easy));
}

void BareCurlLoop::run(int count, const Done& done) {
  CURLM* multi = static_cast<CURLM*>(multi_);
  int issued = 0;
  // With 16 handles and a count of 10, ten start here and none later; with a count of 40, the
  // other 24 start as earlier ones end.
  for (auto& t : transfers_) {
    if (issued < count) {
      ++issued;
      launch(t);
    }
  }
  int finished = 0;
  while (finished < count) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) {
        continue;
      }
      Transfer* t = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
      long status = 0;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
      // Read before the removal below, which invalidates msg. A time-out or another status still
      // counts as finished, just not as ok.
      const bool ok = msg->data.result == CURLE_OK && status == 200;
      curl_multi_remove_handle(multi, msg->easy_handle);
      ++finished;
      // Reported before the relaunch, because launch() overwrites t->started.
      if (done) {
        done(ok, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() -
                                                           t->started)
                     .count());
      }
      if (issued < count) {
        ++issued;
        launch(*t);
      }
    }
    // Once the last is in, a poll would only wait out its time-out inside the caller's clock.
    if (finished < count) {
      curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
  }
}

BareCurlThreads::BareCurlThreads(const std::string& url, const std::string& caFile,
                                 const std::string& key, int threads)
    : url_(url), caFile_(caFile), headers_(libraryHeaders(key)),
      ends_(static_cast<std::size_t>(threads)) {
  for (std::size_t i = 0; i < ends_.size(); ++i) {
    threads_.emplace_back([this, i] { work(i); });
  }
}

BareCurlThreads::~BareCurlThreads() {
  {
    // Set under the lock so that a worker between testing its condition and going to sleep cannot
    // miss the wake-up.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (auto& t : threads_) {
    t.join();
  }
  curl_slist_free_all(static_cast<curl_slist*>(headers_));
}

void BareCurlThreads::work(std::size_t index) {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(easy, CURLOPT_CAINFO, caFile_.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(headers_));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendTo);
  std::string body;
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  std::uint64_t done = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Comparing run numbers keeps a worker that ends early from joining the same run twice, and
      // lets one that starts late still see a run already announced.
      started_.wait(lock, [&] { return stopping_ || run_ != done; });
      if (stopping_) {
        break;
      }
      done = run_;
    }
    auto& mine = ends_[index];
    mine.clear();
    // fetch_sub returns the value before the subtraction: with a count of 3 and two workers, 3, 2
    // and 1 each buy a request, then 0 and -1 send the workers out.
    while (remaining_.fetch_sub(1) > 0) {
      body.clear();
      const auto started = std::chrono::steady_clock::now();
      const CURLcode result = curl_easy_perform(easy);
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      mine.emplace_back(
          result == CURLE_OK && status == 200,
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started)
              .count());
    }
    std::lock_guard lock(mutex_);
    if (++finished_ == ends_.size()) {
      ended_.notify_all();
    }
  }
  curl_easy_cleanup(easy);
}

void BareCurlThreads::run(int count, const Done& done) {
  {
    std::unique_lock lock(mutex_);
    // No worker is still drawing from remaining_ here, as the previous run() waited for them all.
    // Both counters are reset before the lock is released and the new run_ can be seen.
    remaining_ = count;
    finished_ = 0;
    ++run_;
    started_.notify_all();
    ended_.wait(lock, [&] { return finished_ == ends_.size(); });
  }
  if (done) {
    // The workers sleep until the next run, so ends_ needs no lock; results come grouped by
    // worker, not in order of time.
    for (const auto& mine : ends_) {
      for (const auto& [ok, micros] : mine) {
        done(ok, micros);
      }
    }
  }
}

} // namespace donivera::bench
