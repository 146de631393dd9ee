#include "SandboxTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace donivera::sandbox::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "donivera-sandbox-test-XXXXXX").string();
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

TestSandbox::~TestSandbox() { stop(); }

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

} // namespace donivera::sandbox::testing
