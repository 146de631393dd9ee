// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "AdminRoutes.h"
#include "ApiRoutes.h"
#include "Catalogue.h"
#include "ConnectionGuard.h"
#include "DonationStore.h"
#include "FaultPlan.h"
#include "Options.h"
#include "RequestJournal.h"
#include "TlsIdentity.h"
#include "WidgetRoutes.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class ContentReader;
struct Request;
struct Response;
} // namespace httplib

namespace donivera::sandbox {

/// The sandbox itself: the REST API, the widget pages and the admin endpoints behind one HTTPS
/// listener. Construct, then either start() for a background thread (tests) or bind() and
/// serve() on the calling thread (the program). stop() may come from any thread.
class SandboxServer {
public:
  /// Loads data, certificate and state file; throws std::runtime_error with the reason
  /// (StateFile::Busy when another process holds the state file).
  explicit SandboxServer(Options options);
  ~SandboxServer();
  SandboxServer(const SandboxServer&) = delete;
  SandboxServer& operator=(const SandboxServer&) = delete;

  /// Binds the listening socket and returns the port; connections queue from here on, up to the
  /// system's largest listen backlog.
  int bind();
  /// Answers requests until stop(); returns false when listening failed.
  bool serve();
  /// bind() and serve() on a thread of the server's own; returns the port.
  int start();
  void stop();

  int port() const { return port_; }
  std::string origin() const;
  const std::string& caPem() const { return tls_.caPem(); }
  X509* tlsCertificate() const { return tls_.certificate(); }

  /// The settings that point a host at this sandbox, as shell `export` lines.
  std::vector<std::string> exportLines(const std::string& caFile) const;

  /// Writes DIR/ApiKeys.plist with the first accepted key and widget id.
  void writeKeys(const std::string& dir) const;

  /// Whether a peer address is this machine: the admin endpoints and page helpers answer no other.
  static bool isLoopback(const std::string& address);

  /// The listen backlog the sandbox asks for: the system's largest.
  static int listenBacklog();

  /// The most header lines and header bytes a request may carry; more is refused with 431.
  static constexpr std::size_t kMaxHeaders = 100;
  static constexpr std::size_t kMaxHeaderBytes = 32 * 1024;

  FaultPlan& faults() { return faults_; }
  RequestJournal& journal() { return journal_; }
  const ConnectionGuard& guard() const { return guard_; }

private:
  class Listener;
  void handle(const httplib::Request& req, httplib::Response& res, bool hangUp = false);
  void handleWithBody(const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader);
  void route(const httplib::Request& req, const std::vector<std::string>& parts, RouteAnswer& a);
  void refuse(const httplib::Request& req, httplib::Response& res, int status,
              const std::string& type, const std::string& message, bool hangUp);
  void record(const httplib::Request& req, const RouteAnswer& a, std::uint64_t seq,
              std::chrono::steady_clock::time_point started);
  std::string nextRequestId();
  /// Sleeps, but wakes at stop(); false when it was woken.
  bool pause(int ms);

  Options options_;
  TlsIdentity tls_;
  Catalogue catalogue_;
  std::unique_ptr<DonationStore> store_;
  FaultPlan faults_;
  RequestJournal journal_;
  std::vector<std::string> keys_;
  std::vector<std::string> widgets_;
  ApiRoutes api_;
  WidgetRoutes widgetRoutes_;
  AdminRoutes admin_;
  // Outlives the listener: its records of the connections go with their TLS sessions.
  ConnectionGuard guard_;
  std::unique_ptr<Listener> server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex stopMutex_;
  std::condition_variable stopCv_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> serving_{false};
  std::atomic<std::uint64_t> requestCounter_{0};
  std::string idPrefix_;
};

} // namespace donivera::sandbox
