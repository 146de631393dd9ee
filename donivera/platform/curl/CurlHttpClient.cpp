#include "donivera/platform/curl/CurlHttpClient.h"

#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace donivera::platform {
namespace {

struct Job {
  HttpRequest request;
  HttpCompletion completion;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string received;
  std::size_t maxAnswerBytes = 0;
  std::chrono::steady_clock::time_point deadline;
  bool retried = false;
  char error[CURL_ERROR_SIZE] = {};

  ~Job() {
    if (easy != nullptr) {
      curl_easy_cleanup(easy);
    }
    curl_slist_free_all(headers);
  }
};

void complete(Job& job, HttpOutcome outcome) {
  if (!job.completion) {
    return;
  }
  auto completion = std::move(job.completion);
  job.completion = nullptr;
  // The loop thread serves every request of the process; one throwing callback must not end it.
  try {
    completion(std::move(outcome));
  } catch (...) {
  }
}

HttpOutcome noAnswer(std::string why) {
  return HttpOutcome{std::nullopt, std::move(why)};
}

bool safeHeaderText(std::string_view s) {
  return s.find_first_of("\r\n") == std::string_view::npos;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* job = static_cast<Job*>(user);
  const std::size_t n = size * count;
  // Returning less than n makes curl end the transfer with no answer; nothing may throw through
  // curl's C frames.
  if (job->received.size() + n > job->maxAnswerBytes) {
    return 0;
  }
  try {
    job->received.append(data, n);
  } catch (...) {
    return 0;
  }
  return n;
}

long remainingMs(const Job& job) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      job.deadline - std::chrono::steady_clock::now());
  return static_cast<long>(std::max<long long>(1, left.count()));
}

// A GET that died on a kept-alive connection before a byte of answer came back goes once more,
// on a new connection: curl's own retry may pick another connection the server has closed.
bool mayTryAgain(const Job& job, CURLcode result) {
  if (job.retried || job.request.method != "GET" ||
      std::chrono::steady_clock::now() >= job.deadline) {
    return false;
  }
  if (result != CURLE_SEND_ERROR && result != CURLE_RECV_ERROR && result != CURLE_GOT_NOTHING) {
    return false;
  }
  long connects = 0;
  long headerBytes = 0;
  curl_easy_getinfo(job.easy, CURLINFO_NUM_CONNECTS, &connects);
  curl_easy_getinfo(job.easy, CURLINFO_HEADER_SIZE, &headerBytes);
  return connects == 0 && headerBytes == 0;
}

const char* systemCaPath() {
  const auto* info = curl_version_info(CURLVERSION_NOW);
  return info != nullptr && info->capath != nullptr ? info->capath : "/etc/ssl/certs";
}

} // namespace

class CurlHttpClient::Loop {
public:
  explicit Loop(Options options) : maxAnswerBytes_(options.maxAnswerBytes) {
    CurlHttpClient::globalInit();
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, options.maxHostConnections);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, options.maxCachedConnections);
    // Used from the loop thread only, so it needs no lock callbacks.
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    thread_ = std::thread([this] { run(); });
  }

  ~Loop() { stop(); }

  void send(HttpRequest request, HttpCompletion completion) {
    auto job = std::make_unique<Job>();
    job->request = std::move(request);
    job->completion = std::move(completion);
    job->maxAnswerBytes = maxAnswerBytes_;
    job->deadline = std::chrono::steady_clock::now() + job->request.timeout;
    {
      std::lock_guard lock(mutex_);
      if (!stopping_) {
        incoming_.push_back(std::move(job));
        // Under the lock: stop() takes it before the multi handle goes away.
        curl_multi_wakeup(multi_);
        return;
      }
    }
    complete(*job, noAnswer("the HTTP client has shut down"));
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        return;
      }
      stopping_ = true;
      curl_multi_wakeup(multi_);
    }
    if (std::this_thread::get_id() == thread_.get_id()) {
      // Called from a completion: the loop ends when that returns, nobody is left to join it.
      thread_.detach();
      return;
    }
    if (thread_.joinable()) {
      thread_.join();
    }
  }

  std::size_t connectionsOpened() const { return connects_.load(std::memory_order_relaxed); }

private:
  void run() {
    // A write to a connection the server has just closed must fail with EPIPE rather than raise
    // SIGPIPE in the host's process; the signal is thread-directed, so blocking it here suffices.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    std::vector<std::unique_ptr<Job>> fresh;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) {
          break;
        }
        fresh.swap(incoming_);
      }
      for (auto& job : fresh) {
        start(std::move(job));
      }
      fresh.clear();

      int running = 0;
      curl_multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          finish(msg->easy_handle, msg->data.result);
        }
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    drain();
  }

  void start(std::unique_ptr<Job> job) {
    const auto& r = job->request;
    for (const auto& [name, value] : r.headers) {
      if (!safeHeaderText(name) || !safeHeaderText(value) || name.empty()) {
        complete(*job, noAnswer("header text holds a line break"));
        return;
      }
    }
    CURL* e = curl_easy_init();
    if (e == nullptr) {
      complete(*job, noAnswer("curl_easy_init failed"));
      return;
    }
    job->easy = e;

    bool hasContentType = false;
    bool hasAccept = false;
    try {
      for (const auto& [name, value] : r.headers) {
        hasContentType = hasContentType || curl_strequal(name.c_str(), "Content-Type");
        hasAccept = hasAccept || curl_strequal(name.c_str(), "Accept");
        // "Name;" is how curl is told to send a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        job->headers = curl_slist_append(job->headers, line.c_str());
      }
    } catch (...) {
      // Out of memory: the loop thread must live on and the caller still gets its one call.
      complete(*job, noAnswer("out of memory"));
      return;
    }
    // Only the caller's headers go out: no form Content-Type, no "Accept: */*", and no
    // "Expect: 100-continue" round trip before larger bodies.
    if (!hasContentType) {
      job->headers = curl_slist_append(job->headers, "Content-Type:");
    }
    if (!hasAccept) {
      job->headers = curl_slist_append(job->headers, "Accept:");
    }
    job->headers = curl_slist_append(job->headers, "Expect:");

    curl_easy_setopt(e, CURLOPT_PRIVATE, job.get());
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SHARE, share_);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job->error);
    // A body for every method, zero bytes included; the method name then overrides POST.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, job->headers);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, remainingMs(*job));
    // curl sends a request again when a reused connection dies before the answer: harmless for a
    // GET, a second donation for a POST. Anything but a GET gets a connection of its own, which
    // has nothing to replay; TLS session reuse keeps the extra handshake cheap.
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, r.method == "GET" ? 0L : 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!r.caFile.empty()) {
      // CAINFO alone would replace the system store; the CA folder keeps it.
      curl_easy_setopt(e, CURLOPT_CAINFO, r.caFile.c_str());
      curl_easy_setopt(e, CURLOPT_CAPATH, systemCaPath());
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, job.get());

    if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
      complete(*job, noAnswer("curl_multi_add_handle failed"));
      return;
    }
    active_.insert(job.release()); // owned by the loop until finish() or drain()
  }

  void finish(CURL* e, CURLcode result) {
    Job* raw = nullptr;
    curl_easy_getinfo(e, CURLINFO_PRIVATE, &raw);
    std::unique_ptr<Job> job(raw);
    active_.erase(raw);
    curl_multi_remove_handle(multi_, e);
    long connects = 0;
    if (curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0) {
      connects_.fetch_add(static_cast<std::size_t>(connects), std::memory_order_relaxed);
    }
    if (result != CURLE_OK && mayTryAgain(*job, result)) {
      job->retried = true;
      job->received.clear();
      job->error[0] = '\0';
      curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, remainingMs(*job));
      if (curl_multi_add_handle(multi_, e) == CURLM_OK) {
        active_.insert(job.release());
        return;
      }
    }
    if (result != CURLE_OK) {
      std::string why = curl_easy_strerror(result);
      if (job->error[0] != '\0') {
        why.append(": ").append(job->error);
      }
      complete(*job, noAnswer(std::move(why)));
      return;
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    complete(*job, HttpOutcome{HttpAnswer{status, std::move(job->received)}, {}});
  }

  void drain() {
    std::vector<std::unique_ptr<Job>> left;
    {
      std::lock_guard lock(mutex_);
      left.swap(incoming_);
    }
    for (Job* raw : active_) {
      curl_multi_remove_handle(multi_, raw->easy);
      left.emplace_back(raw);
    }
    active_.clear();
    for (auto& job : left) {
      complete(*job, noAnswer("the HTTP client has shut down"));
    }
    left.clear();
    curl_multi_cleanup(multi_);
    curl_share_cleanup(share_);
  }

  const std::size_t maxAnswerBytes_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Job>> incoming_;
  bool stopping_ = false;
  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
  std::unordered_set<Job*> active_; // loop thread only
  std::atomic<std::size_t> connects_{0};
  std::thread thread_;
};

void CurlHttpClient::globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHttpClient::CurlHttpClient() : CurlHttpClient(Options{}) {}
CurlHttpClient::CurlHttpClient(Options options) : loop_(std::make_unique<Loop>(options)) {}
CurlHttpClient::~CurlHttpClient() {
  loop_->stop();
}

void CurlHttpClient::send(HttpRequest request, HttpCompletion completion) {
  loop_->send(std::move(request), std::move(completion));
}

void CurlHttpClient::shutdown() {
  loop_->stop();
}

std::size_t CurlHttpClient::connectionsOpened() const {
  return loop_->connectionsOpened();
}

} // namespace donivera::platform
