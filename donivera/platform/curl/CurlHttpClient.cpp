// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/curl/internal/CurlHttpClient.h"
#include "donivera/platform/internal/FreedMemory.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace donivera::platform {
namespace {

using Clock = std::chrono::steady_clock;

HttpOutcome noAnswer(std::string why) {
  return HttpOutcome{std::nullopt, std::move(why)};
}

bool safeHeaderText(std::string_view s) {
  return s.find_first_of("\r\n") == std::string_view::npos;
}

const char* systemCaPath() {
  const auto* info = curl_version_info(CURLVERSION_NOW);
  return info != nullptr && info->capath != nullptr ? info->capath : "/etc/ssl/certs";
}

// "https://Host:port" of an address: the requests that may share a connection.
std::string hostKey(std::string_view url) {
  const auto scheme = url.find("://");
  const auto start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const auto end = url.find_first_of("/?#", start);
  std::string key(url.substr(0, end));
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

long millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<long>(std::max<long long>(1, left.count()));
}

// A write to a connection the server has just closed must fail with EPIPE rather than raise
// SIGPIPE in the host's process. Exchanges run on the host's threads, so the signal is blocked
// for the exchange only, and one it raised meanwhile is taken before the mask is restored.
class PipeSignalBlocked {
public:
  PipeSignalBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~PipeSignalBlocked() {
    if (!wasPending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec now{0, 0};
        sigtimedwait(&pipe_, nullptr, &now);
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  PipeSignalBlocked(const PipeSignalBlocked&) = delete;
  PipeSignalBlocked& operator=(const PipeSignalBlocked&) = delete;

private:
  sigset_t pipe_;
  sigset_t previous_;
  bool wasPending_ = false;
};

} // namespace

class CurlHttpClient::Impl {
public:
  // One easy handle and, inside it, the one connection it keeps alive.
  struct Handle {
    CURL* easy = nullptr;
    std::string caFile;
    std::string received;
    std::size_t maxAnswerBytes = 0;
    char error[CURL_ERROR_SIZE] = {};
  };

  // A request waiting for a handle of its host, in the order they came.
  struct Waiter {
    Handle* handed = nullptr;
    std::condition_variable wake;
  };

  // The handles of one host; how many exist bounds the connections to it.
  struct Host {
    std::vector<Handle*> idle;
    std::size_t created = 0;
    std::deque<Waiter*> waiting;
  };

  explicit Impl(Options options) : options_(std::move(options)) {
    CurlHttpClient::globalInit();
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Impl::lockShare);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Impl::unlockShare);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }

  ~Impl() {
    stop();
    for (auto& [key, host] : hosts_) {
      for (Handle* h : host.idle) {
        destroy(h);
      }
    }
    curl_share_cleanup(share_);
  }

  HttpOutcome perform(HttpRequest request) {
    for (const auto& [name, value] : request.headers) {
      if (!safeHeaderText(name) || !safeHeaderText(value) || name.empty()) {
        return noAnswer("header text holds a line break");
      }
    }
    const auto deadline = Clock::now() + request.timeout;
    const std::string key = hostKey(request.url);
    Handle* handle = nullptr;
    if (auto refused = borrow(key, deadline, handle)) {
      return std::move(*refused);
    }
    HttpOutcome outcome;
    {
      PipeSignalBlocked quiet;
      outcome = exchange(*handle, request, deadline);
    }
    giveBack(key, handle);
    return outcome;
  }

  void stop() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    stoppingFlag_.store(true, std::memory_order_relaxed);
    // Cutting the sockets ends every exchange at once, whatever state it waits in.
    for (const curl_socket_t fd : sockets_) {
      ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& [key, host] : hosts_) {
      for (Waiter* w : host.waiting) {
        w->wake.notify_one();
      }
    }
    returned_.wait(lock, [&] { return lent_ == 0; });
  }

  std::size_t connectionsOpened() const { return connects_.load(std::memory_order_relaxed); }

private:
  // Waits for a handle of the host within the deadline; an outcome when there is none.
  std::optional<HttpOutcome> borrow(const std::string& key, Clock::time_point deadline,
                                    Handle*& handle) {
    std::unique_lock lock(mutex_);
    if (stopping_) {
      return noAnswer("the HTTP client has shut down");
    }
    Host& host = hosts_[key];
    const std::size_t cap = hostConnectionCap();
    std::vector<Handle*> retired;
    // The cap was lowered: the oldest idle connections go first.
    while (host.created > cap && !host.idle.empty()) {
      retired.push_back(host.idle.front());
      host.idle.erase(host.idle.begin());
      --host.created;
    }
    if (!retired.empty()) {
      lock.unlock();
      for (Handle* h : retired) {
        destroy(h);
      }
      lock.lock();
      if (stopping_) {
        return noAnswer("the HTTP client has shut down");
      }
    }
    if (!host.idle.empty()) {
      // The one used last: its connection is the least likely to have been closed idle.
      handle = host.idle.back();
      host.idle.pop_back();
    } else if (host.created < cap) {
      ++host.created;
      lock.unlock();
      handle = create();
      lock.lock();
      if (handle == nullptr) {
        --host.created;
        return noAnswer("curl_easy_init failed");
      }
    } else {
      Waiter me;
      host.waiting.push_back(&me);
      me.wake.wait_until(lock, deadline, [&] { return me.handed != nullptr || stopping_; });
      if (me.handed == nullptr) {
        host.waiting.erase(std::find(host.waiting.begin(), host.waiting.end(), &me));
        return noAnswer(stopping_ ? "the HTTP client has shut down"
                                  : "no connection to the host came free within the time-out");
      }
      // Handed over still lent, so that stop() waits for this exchange too.
      handle = me.handed;
      return std::nullopt;
    }
    ++lent_;
    return std::nullopt;
  }

  void giveBack(const std::string& key, Handle* handle) {
    std::unique_lock lock(mutex_);
    Host& host = hosts_[key];
    if (host.created > hostConnectionCap()) {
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
      // Straight to the longest waiter: a thread that asks again at once cannot take it first
      // and leave the woken one to sleep again.
      Waiter* next = host.waiting.front();
      host.waiting.pop_front();
      next->handed = handle;
      next->wake.notify_one();
      return;
    }
    host.idle.push_back(handle);
    if (--lent_ == 0 && stopping_) {
      returned_.notify_all();
    }
  }

  std::size_t hostConnectionCap() const {
    return std::max<std::size_t>(1, options_.maxHostConnections());
  }

  static void destroy(Handle* h) {
    curl_easy_cleanup(h->easy);
    delete h;
  }

  Handle* create() {
    CURL* e = curl_easy_init();
    if (e == nullptr) {
      return nullptr;
    }
    auto* h = new Handle;
    h->easy = e;
    h->maxAnswerBytes = options_.maxAnswerBytes;
    configure(*h);
    return h;
  }

  // What stays the same for every request of a handle.
  void configure(Handle& h) {
    CURL* e = h.easy;
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SHARE, share_);
    // One connection per handle, so the handles of a host bound its connections.
    curl_easy_setopt(e, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, h.error);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!h.caFile.empty()) {
      // CAINFO alone would replace the system store; the CA folder keeps it.
      curl_easy_setopt(e, CURLOPT_CAINFO, h.caFile.c_str());
      curl_easy_setopt(e, CURLOPT_CAPATH, systemCaPath());
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &h);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Impl::openSocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Impl::closeSocket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
    // Also ends an exchange that waits for a name lookup when the client stops.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
  }

  HttpOutcome exchange(Handle& h, const HttpRequest& r, Clock::time_point deadline) {
    CURL* e = h.easy;
    if (h.caFile != r.caFile) {
      curl_easy_reset(e);
      h.caFile = r.caFile;
      configure(h);
    }
    bool hasContentType = false;
    bool hasAccept = false;
    curl_slist* headers = nullptr;
    try {
      for (const auto& [name, value] : r.headers) {
        hasContentType = hasContentType || curl_strequal(name.c_str(), "Content-Type");
        hasAccept = hasAccept || curl_strequal(name.c_str(), "Accept");
        // "Name;" is how curl is told to send a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        headers = curl_slist_append(headers, line.c_str());
      }
    } catch (...) {
      curl_slist_free_all(headers);
      return noAnswer("out of memory");
    }
    // Only the caller's headers go out: no form Content-Type, no "Accept: */*", and no
    // "Expect: 100-continue" round trip before larger bodies.
    if (!hasContentType) {
      headers = curl_slist_append(headers, "Content-Type:");
    }
    if (!hasAccept) {
      headers = curl_slist_append(headers, "Accept:");
    }
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    // A body for every method, zero bytes included; the method name then overrides POST.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    // curl sends a request again when a reused connection dies before the answer: harmless for a
    // GET, and since the handle keeps no other connection, the second try goes on a new one. For
    // a POST it is a second donation, so anything but a GET gets a connection of its own, which
    // has nothing to replay; the handle's TLS session keeps the extra handshake cheap.
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, r.method == "GET" ? 0L : 1L);

    h.received.clear();
    h.error[0] = '\0';
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, millisecondsLeft(deadline));
    const CURLcode result = curl_easy_perform(e);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    if (result != CURLE_OK) {
      std::string why = curl_easy_strerror(result);
      if (h.error[0] != '\0') {
        why.append(": ").append(h.error);
      }
      // Let go of what came, not only forget it: the handle is kept for reuse, and a cut-off
      // answer may have grown its buffer to the cap. (Assigning an empty string would keep the
      // buffer.) A large one is handed back to the system too, as after a large answer.
      const bool large = h.received.capacity() >= kLargeAnswerBytes;
      std::string().swap(h.received);
      if (large) {
        returnFreedMemory();
      }
      return noAnswer(std::move(why));
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    HttpOutcome outcome{HttpAnswer{status, std::move(h.received)}, {}};
    h.received = std::string();
    return outcome;
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* h = static_cast<Handle*>(user);
    const std::size_t n = size * count;
    // Returning less than n makes curl end the transfer with no answer; nothing may throw through
    // curl's C frames.
    if (h->received.size() + n > h->maxAnswerBytes) {
      return 0;
    }
    try {
      h->received.append(data, n);
    } catch (...) {
      return 0;
    }
    return n;
  }

  static curl_socket_t openSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* self = static_cast<Impl*>(user);
    std::lock_guard lock(self->mutex_);
    if (self->stopping_) {
      return CURL_SOCKET_BAD;
    }
    const curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
    if (fd != CURL_SOCKET_BAD) {
      self->sockets_.insert(fd);
      self->connects_.fetch_add(1, std::memory_order_relaxed);
    }
    return fd;
  }

  static int closeSocket(void* user, curl_socket_t fd) {
    auto* self = static_cast<Impl*>(user);
    {
      // Under the lock, so that stop() never cuts a number that was closed and reused meanwhile.
      std::lock_guard lock(self->mutex_);
      self->sockets_.erase(fd);
      ::close(fd);
    }
    return 0;
  }

  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Impl*>(user)->stoppingFlag_.load(std::memory_order_relaxed) ? 1 : 0;
  }

  static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->shareLocks_[static_cast<std::size_t>(data)].lock();
  }

  static void unlockShare(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->shareLocks_[static_cast<std::size_t>(data)].unlock();
  }

  const Options options_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::unordered_map<std::string, Host> hosts_;
  std::unordered_set<curl_socket_t> sockets_;
  std::size_t lent_ = 0;
  bool stopping_ = false;
  std::atomic<bool> stoppingFlag_{false};
  std::atomic<std::size_t> connects_{0};
};

void CurlHttpClient::globalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Exchanges run on the host's threads, and one may still be winding down (OpenSSL frees its
    // per-thread state as a thread ends) while another thread exits the process: OpenSSL must not
    // tear itself down at exit under it. First call wins, so before curl initialises it.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

CurlHttpClient::CurlHttpClient() : CurlHttpClient(Options{}) {}
CurlHttpClient::CurlHttpClient(Options options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}
CurlHttpClient::~CurlHttpClient() = default;

HttpOutcome CurlHttpClient::perform(HttpRequest request) {
  return impl_->perform(std::move(request));
}

void CurlHttpClient::shutdown() {
  impl_->stop();
}

std::size_t CurlHttpClient::connectionsOpened() const {
  return impl_->connectionsOpened();
}

} // namespace donivera::platform
