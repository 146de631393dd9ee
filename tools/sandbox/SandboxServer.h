#pragma once

#include "Catalogue.h"
#include "DonationStore.h"
#include "FaultPlan.h"
#include "Options.h"
#include "RequestJournal.h"
#include "TlsIdentity.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
struct Request;
struct Response;
} // namespace httplib

namespace donivera::sandbox {

/// The sandbox itself: the REST API, the widget pages and the admin endpoints behind one HTTPS
/// listener. Construct, then either start() for a background thread (tests) or bind() and
/// serve() on the calling thread (the program). stop() may come from any thread.
class SandboxServer {
public:
  /// Loads data, certificate and state file; throws std::runtime_error with the reason.
  explicit SandboxServer(Options options);
  ~SandboxServer();
  SandboxServer(const SandboxServer&) = delete;
  SandboxServer& operator=(const SandboxServer&) = delete;

  /// Binds the listening socket and returns the port; connections queue from here on.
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

  FaultPlan& faults() { return faults_; }
  RequestJournal& journal() { return journal_; }

private:
  struct Answer;
  void handle(const httplib::Request& req, httplib::Response& res);
  void route(const httplib::Request& req, Answer& a);
  void routeApi(const httplib::Request& req, const std::vector<std::string>& parts, Answer& a);
  void routeAdmin(const httplib::Request& req, Answer& a);
  void routeWidget(const httplib::Request& req, const std::vector<std::string>& parts, Answer& a);
  void listNgos(const httplib::Request& req, Answer& a);
  void listCampaigns(const httplib::Request& req, const std::string& ngoId, Answer& a);
  void campaignDetails(const std::string& ngoId, const std::string& campaignId, Answer& a);
  void addDonation(const httplib::Request& req, Answer& a);
  void cancelDonation(const std::string& id, Answer& a);
  void requestCertificate(const httplib::Request& req, Answer& a);
  void widgetDonate(const httplib::Request& req, Answer& a);
  void widgetCancel(const httplib::Request& req, const std::string& id, Answer& a);
  void widgetOrder(const httplib::Request& req, const std::string& id, Answer& a);
  void serveMedia(const std::string& name, Answer& a);
  void applyFault(const Fault& f, Answer& a, httplib::Response& res, int socket);

  std::string campaignText(const CampaignEntry& c) const;
  Json donationJson(const DonationStore::Change& change) const;
  bool keyAccepted(const httplib::Request& req) const;
  bool widgetAccepted(const std::string& wid) const;
  /// Sleeps, but wakes at stop(); false when it was woken.
  bool pause(int ms);

  Options options_;
  TlsIdentity tls_;
  Catalogue catalogue_;
  std::unique_ptr<DonationStore> store_;
  FaultPlan faults_;
  RequestJournal journal_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::vector<std::string> keys_;
  std::vector<std::string> widgets_;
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
