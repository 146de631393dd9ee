// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "SandboxServer.h"

#include <httplib.h>
#include <memory>
#include <string>

namespace donivera::sandbox::testing {

/// A sandbox on 127.0.0.1 with a port of its own, its CA in a temporary file, and HTTPS clients
/// that trust that CA and nothing else.
class TestSandbox {
public:
  explicit TestSandbox(Options options = {});
  ~TestSandbox();

  SandboxServer& server() { return *server_; }
  int port() const { return port_; }
  const std::string& caFile() const { return caFile_; }

  /// A verifying client for `host` (127.0.0.1 or localhost); keep-alive on.
  std::unique_ptr<httplib::SSLClient> client(const std::string& host = "127.0.0.1") const;

  httplib::Result get(const std::string& path, const std::string& key = Options::kDefaultApiKey);
  httplib::Result post(const std::string& path, const std::string& body,
                       const std::string& key = Options::kDefaultApiKey);
  httplib::Result del(const std::string& path, const std::string& key = Options::kDefaultApiKey);

  /// Stops the server; the destructor does it too.
  void stop();

private:
  Options options_;
  std::unique_ptr<SandboxServer> server_;
  std::unique_ptr<httplib::SSLClient> client_;
  std::string caFile_;
  int port_ = 0;
};

/// The request body the library writes for a donation, byte for byte.
std::string donationBody(const std::string& campaignId, const std::string& currency,
                         const std::string& orderCode, long long amount);

/// A certificate request body for `donationId`: all seventeen members, in the order the library
/// writes them, the rest filled in with a donor from Madrid.
std::string donorBody(const std::string& donationId, const std::string& name,
                      const std::string& email);

/// A fresh temporary directory, removed with the object.
class TempDir {
public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

Json parse(const httplib::Result& res);

/// Sends raw bytes over TLS to 127.0.0.1:port (no certificate check) and returns everything
/// read until the server closes or `seconds` pass; `closed` says which.
std::string rawExchange(int port, const std::string& request, int seconds, bool& closed,
                        bool* reset = nullptr);

/// One TLS connection to 127.0.0.1:port with no certificate check, from the loopback address
/// `from` when one is given, driven byte by byte as a test needs.
class RawTls {
public:
  explicit RawTls(int port, const std::string& from = {});
  ~RawTls();
  RawTls(const RawTls&) = delete;
  RawTls& operator=(const RawTls&) = delete;

  /// Whether the TLS handshake completed.
  bool open() const { return open_; }
  /// False once the server has closed or reset the connection.
  bool send(const std::string& bytes);
  /// Reads until the server closes or `seconds` pass; `closed` says which.
  std::string read(double seconds, bool& closed);

private:
  int fd_ = -1;
  struct ssl_ctx_st* ctx_ = nullptr;
  struct ssl_st* ssl_ = nullptr;
  bool open_ = false;
};

} // namespace donivera::sandbox::testing
