#include "SandboxTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>

namespace donivera::sandbox::testing {

TempDir::TempDir() {
  std::string tmpl =
      (std::filesystem::temp_directory_path() / "donivera-sandbox-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {
TempDir& caDir() {
  static TempDir dir;
  return dir;
}
} // namespace

TestSandbox::TestSandbox(Options options) : options_(std::move(options)) {
  options_.bind = "127.0.0.1";
  options_.port = 0;
  options_.requestLog = false;
  server_ = std::make_unique<SandboxServer>(options_);
  port_ = server_->start();
  caFile_ = caDir().file("ca-" + std::to_string(port_) + ".pem");
  std::ofstream(caFile_) << server_->caPem();
  client_ = client();
}

TestSandbox::~TestSandbox() {
  stop();
}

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

std::string donationBody(const std::string& campaignId, const std::string& currency,
                         const std::string& orderCode, long long amount) {
  return "{\"campaign_id\": \"" + campaignId + "\", \"currency\": \"" + currency +
         "\", \"order_code\": \"" + orderCode + "\", \"amount\": " + std::to_string(amount) + "}";
}

Json parse(const httplib::Result& res) {
  if (!res) {
    return Json();
  }
  return Json::parse(res->body, nullptr, false);
}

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
  BIO_free_all(bio);
  SSL_CTX_free(ctx);
  return got;
}

} // namespace donivera::sandbox::testing
