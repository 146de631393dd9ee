// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/curl/internal/CurlHttpClient.h"
#include "donivera/platform/internal/FreedMemory.h"
#include "donivera/platform/internal/PageOrigin.h"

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
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "donivera/platform/curl/internal/CurlHandlePool.h"

namespace donivera::platform {
namespace {

using Clock = std::chrono::steady_clock;

HttpOutcome noAnswer(HttpFailure reason, std::string why, bool sent = false) {
  return HttpOutcome{std::nullopt, std::move(why), reason, sent};
}

HttpFailure reasonOf(CURLcode result, long osError) {
  switch (result) {
  case CURLE_COULDNT_CONNECT:
    return osError == ECONNREFUSED ? HttpFailure::refused : HttpFailure::other;
  case CURLE_COULDNT_RESOLVE_HOST:
    return HttpFailure::nameNotResolved;
  case CURLE_PEER_FAILED_VERIFICATION:
    return HttpFailure::untrustedCertificate;
  case CURLE_SSL_CACERT_BADFILE:
    return HttpFailure::caFileUnusable;
  case CURLE_SSL_CONNECT_ERROR:
    return HttpFailure::secureChannelFailed;
  case CURLE_OPERATION_TIMEDOUT:
    return HttpFailure::timedOut;
  case CURLE_GOT_NOTHING:
  case CURLE_SEND_ERROR:
  case CURLE_RECV_ERROR:
  case CURLE_PARTIAL_FILE:
    return HttpFailure::connectionLost;
  case CURLE_WRITE_ERROR:
    return HttpFailure::answerTooLarge;
  case CURLE_UNSUPPORTED_PROTOCOL:
  case CURLE_URL_MALFORMAT:
    return HttpFailure::unusableRequest;
  default:
    return HttpFailure::other;
  }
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
  const auto authority = internal::authorityOf(url);
  std::string key(url.substr(0, static_cast<std::size_t>(authority.data() - url.data()) +
                                    authority.size()));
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
  explicit Impl(Options options)
      : options_(std::move(options)), pool_(options_.maxHostConnections, options_.maxAnswerBytes,
                                            [this](CurlHandle& h) { configure(h); }) {
    CurlHttpClient::globalInit();
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Impl::lockShare);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Impl::unlockShare);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }

  ~Impl() {
    stop();
    // The handles use the share: they close before it.
    pool_.closeIdle();
    curl_share_cleanup(share_);
  }

  HttpOutcome perform(HttpRequest request) {
    for (const auto& [name, value] : request.headers) {
      if (!safeHeaderText(name) || !safeHeaderText(value) || name.empty()) {
        return noAnswer(HttpFailure::unusableRequest, "header text holds a line break");
      }
    }
    const auto deadline = Clock::now() + request.timeout;
    const std::string key = hostKey(request.url);
    std::string why;
    CurlHandle* handle = pool_.borrow(key, deadline, why);
    if (handle == nullptr) {
      HttpFailure reason = HttpFailure::other;
      if (stoppingFlag_.load(std::memory_order_relaxed)) {
        reason = HttpFailure::shutDown;
      } else if (Clock::now() >= deadline) {
        reason = HttpFailure::noConnectionFree;
      }
      return noAnswer(reason, std::move(why));
    }
    HttpOutcome outcome;
    {
      PipeSignalBlocked quiet;
      outcome = exchange(*handle, request, deadline);
    }
    pool_.giveBack(key, handle);
    return outcome;
  }

  void stop() {
    // Set first, so that a request the pool turns away from now on reads as shut down.
    stoppingFlag_.store(true, std::memory_order_relaxed);
    pool_.stopLending();
    {
      std::lock_guard lock(socketsMutex_);
      stopping_ = true;
      // Cutting the sockets ends every exchange at once, whatever state it waits in.
      for (const curl_socket_t fd : sockets_) {
        ::shutdown(fd, SHUT_RDWR);
      }
    }
    pool_.waitForReturns();
  }

  std::size_t connectionsOpened() const { return connects_.load(std::memory_order_relaxed); }

private:
  // What stays the same for every request of a handle.
  void configure(CurlHandle& h) {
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

  // The lines curl sends for `headers`, or null when memory ran out.
  static curl_slist* headerLines(const std::vector<std::pair<std::string, std::string>>& headers) {
    bool hasContentType = false;
    bool hasAccept = false;
    curl_slist* lines = nullptr;
    try {
      for (const auto& [name, value] : headers) {
        hasContentType = hasContentType || curl_strequal(name.c_str(), "Content-Type");
        hasAccept = hasAccept || curl_strequal(name.c_str(), "Accept");
        // "Name;" is how curl is told to send a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        if (!append(lines, line.c_str())) {
          return nullptr;
        }
      }
    } catch (...) {
      curl_slist_free_all(lines);
      return nullptr;
    }
    // Only the caller's headers go out: no form Content-Type, no "Accept: */*", and no
    // "Expect: 100-continue" round trip before larger bodies.
    if ((!hasContentType && !append(lines, "Content-Type:")) ||
        (!hasAccept && !append(lines, "Accept:")) || !append(lines, "Expect:")) {
      return nullptr;
    }
    return lines;
  }

  // Appends to `lines`, or frees them all when curl could not.
  static bool append(curl_slist*& lines, const char* line) {
    curl_slist* longer = curl_slist_append(lines, line);
    if (longer == nullptr) {
      curl_slist_free_all(lines);
      lines = nullptr;
      return false;
    }
    lines = longer;
    return true;
  }

  HttpOutcome exchange(CurlHandle& h, const HttpRequest& r, Clock::time_point deadline) {
    // Anything but a GET goes on a new connection (below). Closing the handle's kept one first
    // keeps a host within its cap: beside it, the new one would make two.
    const bool renew = r.method != "GET" && h.mayHoldConnection;
    if (renew) {
      CURL* fresh = curl_easy_init();
      if (fresh == nullptr) {
        return noAnswer(HttpFailure::other, "curl_easy_init failed");
      }
      curl_easy_cleanup(h.easy);
      h.easy = fresh;
      h.mayHoldConnection = false;
    } else if (h.caFile != r.caFile) {
      curl_easy_reset(h.easy);
    }
    if (renew || h.caFile != r.caFile) {
      h.caFile = r.caFile;
      configure(h);
    }
    CURL* e = h.easy;
    // The same headers as the last request on this handle (one client's requests mostly are):
    // their lines go again as they are.
    if (h.headerLines == nullptr || h.headerSource != r.headers) {
      curl_slist_free_all(h.headerLines);
      h.headerLines = nullptr; // until the source is this request's too
      try {
        h.headerSource = r.headers;
      } catch (...) {
        return noAnswer(HttpFailure::other, "out of memory");
      }
      h.headerLines = headerLines(r.headers);
      if (h.headerLines == nullptr) {
        return noAnswer(HttpFailure::other, "out of memory");
      }
    }

    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    // A body for every method, zero bytes included; the method name then overrides POST.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, h.headerLines);
    // curl sends a request again when a reused connection dies before the answer: harmless for a
    // GET, and since the handle keeps no other connection, the second try goes on a new one. For
    // a POST it is a second donation, so anything but a GET gets a connection of its own, which
    // has nothing to replay (its handle was made anew above, so it does a full TLS handshake).
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, r.method == "GET" ? 0L : 1L);

    h.received.clear();
    h.error[0] = '\0';
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, millisecondsLeft(deadline));
    const CURLcode result = curl_easy_perform(e);
    h.mayHoldConnection = true;

    if (result != CURLE_OK) {
      std::string why = curl_easy_strerror(result);
      if (h.error[0] != '\0') {
        why.append(": ").append(h.error);
      }
      long osError = 0;
      curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &osError);
      // curl counts the request bytes it has written; nothing written means the server cannot
      // have seen the request, whatever the failure.
      long written = 0;
      curl_easy_getinfo(e, CURLINFO_REQUEST_SIZE, &written);
      // Whatever curl saw, a stop cut the exchange.
      const HttpFailure reason = stoppingFlag_.load(std::memory_order_relaxed)
                                     ? HttpFailure::shutDown
                                     : reasonOf(result, osError);
      // Let go of what came, not only forget it: the handle is kept for reuse, and a cut-off
      // answer may have grown its buffer to the cap. (Assigning an empty string would keep the
      // buffer.) A large one is handed back to the system too, as after a large answer.
      const bool large = h.received.capacity() >= kLargeAnswerBytes;
      std::string().swap(h.received);
      if (large) {
        returnFreedMemory();
      }
      return noAnswer(reason, std::move(why), written > 0);
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    HttpOutcome outcome{HttpAnswer{status, std::move(h.received)}, {}};
    h.received = std::string();
    return outcome;
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* h = static_cast<CurlHandle*>(user);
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
    std::lock_guard lock(self->socketsMutex_);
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
      std::lock_guard lock(self->socketsMutex_);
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
  std::mutex socketsMutex_;
  std::unordered_set<curl_socket_t> sockets_;
  bool stopping_ = false;
  std::atomic<bool> stoppingFlag_{false};
  std::atomic<std::size_t> connects_{0};
  CurlHandlePool pool_;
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
