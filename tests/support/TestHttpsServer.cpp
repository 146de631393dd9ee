// SPDX-License-Identifier: Apache-2.0
#include "tests/support/TestHttpsServer.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace donivera::testing {
namespace {

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The connection a pool thread is serving right now: handlers run on the connection's thread.
struct ConnectionSlot {
  std::size_t id = 0;
  // Stays -1 until the connection's first request, when connectionFd() fills it in; forget()
  // closes it.
  int dupFd = -1;
};
// Points at a slot on the worker's stack, so it is valid only while that worker runs a connection
// task.
thread_local ConnectionSlot* currentConnection = nullptr;

constexpr int kListenBacklog = 1024;

} // namespace

// Returns the first match; an absent header and one with an empty value both give an empty string.
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (sameName(n, name)) {
      return v;
    }
  }
  return {};
}

std::size_t RecordedRequest::headerCount(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(
      headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); }));
}

Reply Reply::json(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Reply Reply::trickle(std::chrono::milliseconds interval) {
  Reply r;
  r.kind = Kind::Trickle;
  r.interval = interval;
  return r;
}

Reply Reply::flood(std::size_t bytes) {
  Reply r;
  r.kind = Kind::Flood;
  r.size = bytes;
  return r;
}

Reply Reply::resetMidAnswer() {
  Reply r;
  r.kind = Kind::ResetMidAnswer;
  return r;
}

Reply Reply::closeWithoutAnswer() {
  Reply r;
  r.kind = Kind::CloseWithoutAnswer;
  return r;
}

Reply Reply::resetWithoutAnswer() {
  Reply r;
  r.kind = Kind::ResetWithoutAnswer;
  return r;
}

Reply Reply::silence() {
  Reply r;
  r.kind = Kind::Silence;
  return r;
}

class TestHttpsServer::Impl {
public:
  // A fixed pool: each accepted connection is one task, which is how connections are counted and
  // how their sockets are found again when the server stops.
  class Pool : public httplib::TaskQueue {
  public:
    Pool(Impl& owner, std::size_t threads) : owner_(owner) {
      for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { work(); });
      }
      // Set from the listener thread, which builds the pool; the Impl constructor waits for it.
      owner_.poolReady_ = true;
    }
    void enqueue(std::function<void()> fn) override {
      {
        std::lock_guard lock(mutex_);
        // fetch_add returns the old count, so the first connection gets id 1, and 0 is left to
        // mean "no connection" in handle().
        tasks_.emplace_back(owner_.connections_.fetch_add(1) + 1, std::move(fn));
      }
      wake_.notify_one();
    }
    void shutdown() override {
      {
        std::lock_guard lock(mutex_);
        done_ = true;
      }
      wake_.notify_all();
      for (auto& t : threads_) {
        t.join();
      }
    }

  private:
    void work() {
      // A write to a socket the client has closed must fail with EPIPE, not end the test process.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      for (;;) {
        std::pair<std::size_t, std::function<void()>> task;
        {
          std::unique_lock lock(mutex_);
          wake_.wait(lock, [&] { return done_ || !tasks_.empty(); });
          // Woken with nothing queued means done_ is set. Testing the queue rather than done_ lets
          // connections that were already accepted still run before the worker leaves.
          if (tasks_.empty()) {
            return;
          }
          task = std::move(tasks_.front());
          tasks_.pop_front();
        }
        ConnectionSlot slot;
        slot.id = task.first;
        currentConnection = &slot;
        task.second();
        currentConnection = nullptr;
        // Comes after the task has returned, when httplib is finished with its own descriptor, so
        // closing the duplicate really ends the connection.
        owner_.forget(slot);
      }
    }

    Impl& owner_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::size_t, std::function<void()>>> tasks_;
    bool done_ = false;
    std::vector<std::thread> threads_;
  };

  explicit Impl(Options options) : options_(std::move(options)) {
    if (!options_.certificates) {
      options_.certificates = TestCertificates::shared();
    }
    server_ = std::make_unique<httplib::SSLServer>(options_.certificates->certFile().c_str(),
                                                   options_.certificates->keyFile().c_str());
    if (!server_->is_valid()) {
      throw std::runtime_error("test server: certificate or key not usable");
    }
    // httplib calls this when it starts listening and takes ownership of the pool.
    server_->new_task_queue = [this] { return new Pool(*this, options_.threads); };
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_max_count(options_.keepAliveMaxCount);
    server_->set_keep_alive_timeout(options_.keepAliveTimeout.count());
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      handle(req, res);
    };
    const std::string any = ".*";
    server_->Get(any, handler);
    server_->Post(any, handler);
    server_->Put(any, handler);
    server_->Patch(any, handler);
    server_->Delete(any, handler);
    server_->Options(any, handler);

    // Setting a callback replaces httplib's default one, hence the explicit call to it. The
    // callback is also where the listening descriptor is picked up for the second listen() below.
    server_->set_socket_options([this](int fd) {
      httplib::default_socket_options(fd);
      listenFd_ = fd;
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
      throw std::runtime_error("test server: cannot bind 127.0.0.1");
    }
    // The backlog compiled into Debian's httplib is 5: 16 clients connecting at once overflow it
    // and wait out SYN retransmits. Listening again on the bound socket only raises it.
    ::listen(listenFd_, kListenBacklog);
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only works once the accept loop runs; the pool comes up just after it.
    while (!server_->is_running() || !poolReady_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  ~Impl() { stop(); }

  void stop() {
    // A lock of its own, held to the end, makes a second caller wait until the server is down.
    // mutex_ could not serve here: handlers need it to finish while join() waits for them.
    std::lock_guard stopLock(stopMutex_);
    if (stopped_) {
      return;
    }
    {
      std::lock_guard lock(mutex_);
      // Flag and shutdowns share one critical section with the registration in connectionFd(). A
      // connection is either in live_ by now and shut down here, or registers later, sees
      // stopping_ and shuts itself down.
      stopping_ = true;
      for (const auto& [id, fd] : live_) {
        ::shutdown(fd, SHUT_RDWR);
      }
    }
    // Wakes the Trickle and Silence answers, which would otherwise hold their workers and keep the
    // join below waiting.
    stalled_.notify_all();
    server_->stop();
    listener_.join();
    stopped_ = true;
  }

  void setScript(Script script) {
    std::lock_guard lock(mutex_);
    // A request already past its copy in handle() finishes with the script it took.
    script_ = std::move(script);
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  std::size_t requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }

  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Counts what is stored now, so clearRequests() starts the count again from zero, while
    // connection ids keep rising.
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
  }

  void clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

  std::atomic<std::size_t> connections_{0};
  std::atomic<bool> poolReady_{false};
  Options options_;
  int port_ = 0;
  int listenFd_ = -1;

private:
  void forget(ConnectionSlot& slot) {
    if (slot.dupFd < 0) {
      return;
    }
    {
      std::lock_guard lock(mutex_);
      // Must precede the close: stop() shuts down whatever live_ lists, and a closed number could
      // already belong to another socket.
      live_.erase(slot.id);
    }
    // The last descriptor of the socket: only now does the client see the close (or the reset).
    ::close(slot.dupFd);
  }

  // Holding a duplicate keeps the socket itself alive as long as its connection task runs, so
  // stop() can never hit a descriptor number that was closed and reused meanwhile.
  int connectionFd(const httplib::Request& req) {
    auto* slot = currentConnection;
    if (slot == nullptr || req.ssl == nullptr) {
      return -1;
    }
    // Requests on a kept-alive connection share the slot, so only the first one duplicates the
    // descriptor.
    if (slot->dupFd < 0) {
      slot->dupFd = ::dup(SSL_get_fd(req.ssl));
      std::lock_guard lock(mutex_);
      live_[slot->id] = slot->dupFd;
      if (stopping_) {
        ::shutdown(slot->dupFd, SHUT_RDWR);
      }
    }
    return slot->dupFd;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    const int fd = connectionFd(req);
    RecordedRequest rec;
    rec.method = req.method;
    rec.target = req.target;
    rec.body = req.body;
    rec.connection = currentConnection != nullptr ? currentConnection->id : 0;
    for (const auto& [name, value] : req.headers) {
      // Added by cpp-httplib itself, never sent by the client.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      rec.headers.emplace_back(name, value);
    }
    Script script;
    {
      std::lock_guard lock(mutex_);
      // Stored before the script runs, so waitForRequests() can return while the answer is still
      // being held back.
      requests_.push_back(rec);
      // Copied so that it runs without the lock: a script may block, or wait for other requests
      // that need the lock to be recorded.
      script = script_;
    }
    arrived_.notify_all();
    const Reply reply = script ? script(rec) : Reply::json(200, "{}");

    switch (reply.kind) {
    case Reply::Kind::Answer:
      res.status = reply.status;
      // HTTP allows no body with these two statuses.
      if (reply.status != 204 && reply.status != 304) {
        res.set_content(reply.body, reply.contentType.c_str());
      }
      return;
    case Reply::Kind::Trickle:
      res.status = 200;
      // Announces 1,048,576 bytes but sends one space per interval; at 100 ms that would take
      // about 29 hours, so the client sees an answer that keeps moving without finishing.
      res.set_content_provider(
          1u << 20, reply.contentType.c_str(),
          [this, interval = reply.interval](size_t, size_t, httplib::DataSink& sink) {
            std::unique_lock lock(mutex_);
            // True means the server is stopping, and returning false abandons the answer; a plain
            // time-out goes on to send the next byte.
            if (stalled_.wait_for(lock, interval, [&] { return stopping_; })) {
              return false;
            }
            // A write can block on a slow client, and stop() needs this mutex to shut that
            // client's socket down.
            lock.unlock();
            return sink.write(" ", 1);
          });
      return;
    case Reply::Kind::Flood:
      res.status = 200;
      res.set_content_provider(reply.size, reply.contentType.c_str(),
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 static const std::string piece(64 * 1024, ' ');
                                 (void)offset;
                                 // length is what remains, so 100,000 bytes go out as 65,536 and
                                 // then 34,464. The offset does not matter because the content is
                                 // all spaces.
                                 return sink.write(piece.data(), std::min(length, piece.size()));
                               });
      return;
    case Reply::Kind::ResetMidAnswer:
      if (fd >= 0) {
        // Lingering for zero seconds turns the final close into a reset. The option belongs to the
        // socket, not the descriptor, so it takes effect when forget() closes the last one.
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
      res.status = 200;
      // Promises 1000 bytes, delivers 11 and then gives up, so the client has the status and a
      // piece of the body when the connection breaks.
      res.set_content_provider(1000, reply.contentType.c_str(),
                               [](size_t, size_t, httplib::DataSink& sink) {
                                 sink.write("{\"partial\":", 11);
                                 return false;
                               });
      return;
    case Reply::Kind::CloseWithoutAnswer:
      // shutdown() acts on the socket behind both descriptors, so the 500 set below can no longer
      // be sent on it.
      if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
      }
      res.status = 500;
      return;
    case Reply::Kind::ResetWithoutAnswer:
      if (fd >= 0) {
        // Connecting a TCP socket to AF_UNSPEC aborts it with a reset right now; httplib's own
        // descriptor stays valid, its writes simply fail.
        sockaddr unspecified{};
        unspecified.sa_family = AF_UNSPEC;
        ::connect(fd, &unspecified, sizeof unspecified);
      }
      res.status = 500;
      return;
    case Reply::Kind::Silence: {
      std::unique_lock lock(mutex_);
      // No time-out: each silent request occupies one pool thread until stop(), so a test needs
      // more threads than silent requests if others are to be answered.
      stalled_.wait(lock, [&] { return stopping_; });
      lock.unlock();
      if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
      }
      res.status = 500;
      return;
    }
    }
  }

  std::unique_ptr<httplib::SSLServer> server_;
  std::thread listener_;
  // Guards requests_, script_, live_ and stopping_; both condition variables wait on it.
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::condition_variable stalled_;
  std::vector<RecordedRequest> requests_;
  Script script_;
  // Connection id to duplicated descriptor, for connections that have made a request and whose
  // task has not ended.
  std::map<std::size_t, int> live_;
  bool stopping_ = false;
  std::mutex stopMutex_;
  bool stopped_ = false;
};

TestHttpsServer::TestHttpsServer() : TestHttpsServer(Options{}) {}
TestHttpsServer::TestHttpsServer(Options options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
TestHttpsServer::~TestHttpsServer() = default;

void TestHttpsServer::setScript(Script script) {
  impl_->setScript(std::move(script));
}
int TestHttpsServer::port() const {
  return impl_->port_;
}
std::string TestHttpsServer::hostPort() const {
  return "127.0.0.1:" + std::to_string(port());
}
std::string TestHttpsServer::url(std::string_view path) const {
  return "https://" + hostPort() + std::string(path);
}
const std::string& TestHttpsServer::caFile() const {
  // The reference stays valid as long as this server, which shares ownership of the certificates.
  return impl_->options_.certificates->caFile();
}
std::vector<RecordedRequest> TestHttpsServer::requests() const {
  return impl_->requests();
}
std::size_t TestHttpsServer::requestCount() const {
  return impl_->requestCount();
}
std::size_t TestHttpsServer::connectionsAccepted() const {
  // Counted when a connection is queued, before its TLS handshake, so a client that rejects the
  // certificate counts too although it leaves no request.
  return impl_->connections_.load();
}
bool TestHttpsServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  return impl_->waitForRequests(count, timeout);
}
void TestHttpsServer::clearRequests() {
  impl_->clearRequests();
}
void TestHttpsServer::stop() {
  // Calling it again is harmless, and the recorded requests stay readable afterwards.
  impl_->stop();
}

} // namespace donivera::testing
