// SPDX-License-Identifier: Apache-2.0
#include "SandboxTestSupport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace donivera::sandbox::testing {

// Gives the tests a running sandbox and several ways to talk to it. A TestSandbox starts a server
// on a loopback port, saves its CA certificate in a directory shared by the whole process, and
// sends requests through one verifying HTTPS client. rawExchange() and RawTls work below that
// client: they send bytes exactly as given and report whether the peer closed, the first with one
// write per connection, the second on a connection held open across calls.
TempDir::TempDir() {
  std::string tmpl =
      (std::filesystem::temp_directory_path() / "donivera-sandbox-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  // mkdtemp has replaced the X's in tmpl with the name it created, so the path is copied only now.
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ec);
}

namespace {
// A test that writes to a connection the sandbox has hung up on gets EPIPE, not a dead process.
const bool kIgnoreBrokenPipes = [] {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

// Created on first use and removed at process exit, so the CA files outlast each TestSandbox.
TempDir& caDir() {
  static TempDir dir;
  return dir;
}
} // namespace

TestSandbox::TestSandbox(Options options) : options_(std::move(options)) {
  options_.bind = "127.0.0.1";
  // Port 0 lets the system pick a free port, so several sandboxes can run side by side; start()
  // returns the real one.
  options_.port = 0;
  options_.requestLog = false;
  server_ = std::make_unique<SandboxServer>(options_);
  port_ = server_->start();
  caFile_ = caDir().file("ca-" + std::to_string(port_) + ".pem");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // client() hands its path to the TLS library.
  std::ofstream(caFile_) << server_->caPem();
  client_ = client();
}

TestSandbox::~TestSandbox() {
  stop();
}

// Leaves client_ null, so get(), post() and del() must not follow. server_ stays, and the
// destructor calls stop() on it again.
void TestSandbox::stop() {
  // Close our connection first, so that the server does not wait for it to go idle.
  client_.reset();
  if (server_) {
    server_->stop();
  }
}

std::unique_ptr<httplib::SSLClient> TestSandbox::client(const std::string& host) const {
  auto cli = std::make_unique<httplib::SSLClient>(host, port_);
  cli->set_ca_cert_path(caFile_.c_str());
  cli->enable_server_certificate_verification(true);
  cli->set_keep_alive(true);
  cli->set_connection_timeout(5);
  cli->set_read_timeout(20);
  return cli;
}

namespace {
httplib::Headers auth(const std::string& key) {
  httplib::Headers h{{"Accept", "application/json"}};
  // An empty key sends no Authorization header at all, rather than an empty one.
  if (!key.empty()) {
    h.emplace("Authorization", key);
  }
  return h;
}
} // namespace

httplib::Result TestSandbox::get(const std::string& path, const std::string& key) {
  return client_->Get(path, auth(key));
}

httplib::Result TestSandbox::post(const std::string& path, const std::string& body,
                                  const std::string& key) {
  return client_->Post(path, auth(key), body, "application/json; charset=UTF-8");
}

httplib::Result TestSandbox::del(const std::string& path, const std::string& key) {
  return client_->Delete(path, auth(key));
}

// Arguments go in unescaped, so a quote or backslash in one breaks the JSON. The amount is written
// as a bare number: 5 gives "amount": 5.
std::string donationBody(const std::string& campaignId, const std::string& currency,
                         const std::string& orderCode, long long amount) {
  return "{\"campaign_id\": \"" + campaignId + "\", \"currency\": \"" + currency +
         "\", \"order_code\": \"" + orderCode + "\", \"amount\": " + std::to_string(amount) + "}";
}

std::string donorBody(const std::string& donationId, const std::string& name,
                      const std::string& email) {
  return "{\"donation_id\": \"" + donationId + "\", \"donor_name\": \"" + name +
         "\", \"donor_lastname\": \"García Pérez\", \"donor_email\": \"" + email +
         "\", \"donor_documentNumber\": \"12345678Z\", \"donor_directionType\": \"Calle\", "
         "\"donor_directionName\": \"Mayor\", \"donor_directionNumber\": \"7\", "
         "\"donor_stairs\": \"\", \"donor_floor\": \"2\", \"donor_door\": \"B\", "
         "\"donor_phone\": \"\", \"donor_postalCode\": \"28013\", \"donor_city\": \"Madrid\", "
         "\"donor_province\": \"Madrid\", \"donor_country\": \"ES\", \"donor_companyName\": \"\"}";
}

// Never throws: a request without a response gives null, and a malformed body gives a discarded
// value.
Json parse(const httplib::Result& res) {
  if (!res) {
    return Json();
  }
  return Json::parse(res->body, nullptr, false);
}

// Reads until the peer closes or stays silent for the given seconds; the limit applies to each
// read, not to the whole exchange. A failed connection or handshake returns an empty string with
// closed false.
std::string rawExchange(int port, const std::string& request, int seconds, bool& closed,
                        bool* reset) {
  closed = false;
  if (reset != nullptr) {
    *reset = false;
  }
  std::string got;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  BIO* bio = BIO_new_ssl_connect(ctx);
  SSL* ssl = nullptr;
  BIO_get_ssl(bio, &ssl);
  SSL_set_mode(ssl, SSL_MODE_AUTO_RETRY);
  std::string target = "127.0.0.1:" + std::to_string(port);
  BIO_set_conn_hostname(bio, target.c_str());
  if (BIO_do_connect(bio) == 1 && BIO_do_handshake(bio) == 1) {
    timeval tv{seconds, 0};
    int fd = static_cast<int>(BIO_get_fd(bio, nullptr));
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // The result is not checked: a server may refuse a large request before reading it all, and
    // the loop below still collects whatever answer arrives.
    BIO_write(bio, request.data(), static_cast<int>(request.size()));
    char buf[16384];
    while (true) {
      int n = BIO_read(bio, buf, sizeof buf);
      if (n > 0) {
        got.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      // A timeout leaves the socket asking to retry; an end of stream or a reset does not.
      closed = !BIO_should_retry(bio) && errno != EAGAIN && errno != EWOULDBLOCK;
      if (reset != nullptr) {
        *reset = errno == ECONNRESET;
      }
      break;
    }
  }
  ERR_clear_error();
  // Frees the whole chain, including the SSL object and the socket, so neither is released
  // separately.
  BIO_free_all(bio);
  SSL_CTX_free(ctx);
  return got;
}

RawTls::RawTls(int port, const std::string& from) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Binding to a chosen source address decides which peer address the server sees; the port is
  // still 0, so the system picks it. The same struct then becomes the destination.
  if (!from.empty()) {
    inet_pton(AF_INET, from.c_str(), &address.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      return;
    }
  }
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  timeval tv{5, 0};
  // Set before the handshake, so a silent server cannot block any single read in SSL_connect for
  // more than 5 seconds.
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return;
  }
  ctx_ = SSL_CTX_new(TLS_client_method());
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, fd_);
  open_ = SSL_connect(ssl_) == 1;
  ERR_clear_error();
}

RawTls::~RawTls() {
  if (ssl_ != nullptr) {
    SSL_free(ssl_);
  }
  if (ctx_ != nullptr) {
    SSL_CTX_free(ctx_);
  }
  // SSL_set_fd leaves ownership of the descriptor with the caller, so SSL_free has not closed it.
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

bool RawTls::send(const std::string& bytes) {
  if (!open_) {
    return false;
  }
  // A shut-down peer shows only on a read: look for it first.
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    char probe;
    // Zero means the stream has ended with nothing left to read. MSG_PEEK leaves a waiting byte in
    // place for read().
    if (::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
      return false;
    }
  }
  bool ok = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0;
  ERR_clear_error();
  return ok;
}

// Gathers data until the deadline or the end of the connection; unlike rawExchange(), the time
// covers the whole call. A connection that never opened counts as closed.
std::string RawTls::read(double seconds, bool& closed) {
  closed = false;
  std::string got;
  if (!open_) {
    closed = true;
    return got;
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  char buf[16384];
  while (std::chrono::steady_clock::now() < until) {
    // Bytes already decrypted inside the SSL object do not show on the socket, so polling for them
    // would wait in vain.
    if (SSL_pending(ssl_) == 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      // At least 1 ms: 0.4 ms left truncates to 0, and a deadline just passed could give a
      // negative value, which poll takes as no time limit.
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) == 0) {
        break;
      }
    }
    int n = SSL_read(ssl_, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    int why = SSL_get_error(ssl_, n);
    // Only after SSL_get_error, which consults this same queue; leftovers would distort the
    // verdict on a later call.
    ERR_clear_error();
    // WANT_READ means no full record of data has come yet, so the loop tries again until the
    // deadline; other results end the connection.
    if (why != SSL_ERROR_WANT_READ) {
      closed = true;
      break;
    }
  }
  return got;
}

} // namespace donivera::sandbox::testing
