// SPDX-License-Identifier: Apache-2.0
#include "SandboxServer.h"

#include "FaultEffects.h"
#include "MediaPicture.h"
#include "RequestLog.h"
#include "WidgetPages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <random>
#include <stdexcept>
#include <sys/socket.h>

namespace donivera::sandbox {

/// httplib's server, with its listening socket in reach: the backlog it listens with is fixed
/// at 5 when the library is built.
class SandboxServer::Listener : public httplib::SSLServer {
public:
  using httplib::SSLServer::SSLServer;
  int socket() const { return svr_sock_; }
};

namespace {

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
  std::size_t n = std::char_traits<char>::length(b);
  return a.size() == n && std::equal(a.begin(), a.end(), b, [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// httplib's own entries among the request headers.
bool addedByHttplib(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

// The path's segments as sent, each decoded after splitting: "%2F" inside an id stays part of
// that id, as a real server sees it.
std::vector<std::string> segments(const httplib::Request& req) {
  std::string raw = req.target.empty() ? req.path : req.target.substr(0, req.target.find('?'));
  std::vector<std::string> parts;
  if (raw.empty() || raw[0] != '/') {
    return parts;
  }
  std::size_t start = 1;
  while (true) {
    std::size_t slash = raw.find('/', start);
    parts.push_back(httplib::detail::decode_url(raw.substr(start, slash - start), false));
    if (slash == std::string::npos) {
      break;
    }
    start = slash + 1;
  }
  return parts;
}

std::unique_ptr<DonationStore> openStore(const Options& options, const Catalogue& catalogue) {
  std::unordered_map<std::string, Counters> seed;
  for (const auto& c : catalogue.campaigns()) {
    seed[c.id] = Counters{c.seedDonors, c.seedDonated};
  }
  std::unique_ptr<StateFile> state;
  if (!options.stateFile.empty()) {
    state = std::make_unique<StateFile>(options.stateFile);
  }
  return std::make_unique<DonationStore>(std::move(seed), std::move(state));
}

// Bytes no header value may hold (a tab is allowed). httplib hands values on as C strings in
// places, so "key\0x" would otherwise read as "key".
bool holdsControlBytes(const std::string& value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

// Every Content-Length the request carries, also as a comma list in one line, must state the same
// length: where they differ, there is no telling where this request ends and the next begins.
bool lengthsDisagree(const httplib::Request& req) {
  std::optional<std::string> first;
  auto range = req.headers.equal_range("Content-Length");
  for (auto it = range.first; it != range.second; ++it) {
    const std::string& line = it->second;
    for (std::size_t start = 0; start <= line.size();) {
      std::size_t comma = std::min(line.find(',', start), line.size());
      std::string one = line.substr(start, comma - start);
      one.erase(0, one.find_first_not_of(" \t"));
      one.erase(one.find_last_not_of(" \t") + 1);
      if (!first) {
        first = one;
      } else if (one != *first) {
        return true;
      }
      start = comma + 1;
    }
  }
  return false;
}

} // namespace

SandboxServer::SandboxServer(Options options)
    : options_(std::move(options)),
      tls_(options_.certFile.empty()
               ? TlsIdentity::generate(options_.hosts)
               : TlsIdentity::load(options_.certFile, options_.keyFile, options_.caFile)),
      catalogue_(options_.dataFile.empty() ? Catalogue::builtIn()
                                            : Catalogue::load(options_.dataFile)),
      store_(openStore(options_, catalogue_)), journal_(options_.journalEntries),
      keys_(options_.acceptedKeys()),
      widgets_(options_.acceptedWidgets()), api_(catalogue_, *store_, keys_),
      widgetRoutes_(catalogue_, *store_, api_, widgets_, keys_),
      admin_(faults_, journal_, [this] { return port_; }),
      guard_(ConnectionGuard::Limits{options_.headSeconds, options_.keepAliveSeconds,
                                     options_.bodySeconds, ConnectionGuard::Limits{}.headBytes,
                                     options_.peerConnections()},
             [log = options_.requestLog](const std::string& line) {
               if (log) {
                 RequestLog::note(line);
               }
             }) {
  for (const auto& text : options_.faults) {
    std::vector<int> ids;
    std::string why = "not JSON";
    Json form = RouteAnswer::nesting(text, RouteAnswer::kMaxBodyDepth) > RouteAnswer::kMaxBodyDepth
                    ? Json(nullptr)
                    : Json::parse(text, nullptr, false);
    if (form.is_discarded() || form.is_null() || !AdminRoutes::install(form, faults_, ids, why)) {
      throw std::runtime_error("--fault " + text.substr(0, 200) + ": " + why);
    }
  }
  std::random_device rd;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "req_%06x", rd() & 0xffffff);
  idPrefix_ = prefix;

  server_ = std::make_unique<Listener>(tls_.certificate(), tls_.privateKey());
  if (!server_->is_valid()) {
    throw std::runtime_error("the TLS server could not be set up");
  }
  guard_.attach(server_->ssl_context());
  auto& svr = *server_;
  // Without TCP_NODELAY every small answer waits for the peer's delayed ACK, about 40 ms.
  svr.set_tcp_nodelay(true);
  // The library keeps its connections open for many requests; the default of 5 would close them.
  svr.set_keep_alive_max_count(1'000'000);
  svr.set_keep_alive_timeout(options_.keepAliveSeconds);
  svr.set_read_timeout(10);
  svr.set_write_timeout(30);
  svr.set_payload_max_length(options_.maxBodyBytes);
  // Each kept-alive connection holds a worker; the built-in pool size is not ours to set.
  std::size_t threads = options_.threads;
  svr.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  // Bodies are read here rather than by httplib, which caps only bodies that state their length.
  auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) {
    handleWithBody(req, res, reader);
  };
  svr.Get(".*", handler);
  svr.Post(".*", withBody);
  svr.Put(".*", withBody);
  svr.Patch(".*", withBody);
  svr.Delete(".*", handler);
  svr.Options(".*", handler);
  svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    guard_.headRead(req.ssl);
    std::size_t count = 0, bytes = 0;
    bool control = false;
    for (const auto& [name, value] : req.headers) {
      if (!addedByHttplib(name)) {
        ++count;
        bytes += name.size() + value.size() + 4;
        control = control || holdsControlBytes(value);
      }
    }
    if (count > kMaxHeaders || bytes > kMaxHeaderBytes) {
      refuse(req, res, 431, "request_header_fields_too_large",
             "More than " + std::to_string(kMaxHeaders) + " headers or " +
                 std::to_string(kMaxHeaderBytes) + " header bytes",
             true);
      return httplib::Server::HandlerResponse::Handled;
    }
    // The body stays unread in both cases, so the connection cannot go on.
    if (control) {
      refuse(req, res, 400, "bad_request", "A header value holds control bytes", true);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (lengthsDisagree(req)) {
      refuse(req, res, 400, "bad_request", "Content-Length headers that disagree", true);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Requests httplib rejects before routing (a body over the limit, a bad request line) still
  // get our error shape, a request id and a log line.
  svr.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (res.has_header("X-Request-Id")) {
      return; // one of ours
    }
    if (res.status == 404) {
      // No route matched: ".*" does not match a path holding a line break. Ours answers it.
      handle(req, res);
      return;
    }
    bool tooLarge = res.status == 413;
    // After a frame that could not be read, whatever follows on the connection cannot be trusted
    // to start a request: answer once and hang up rather than answer each fragment.
    refuse(req, res, res.status, tooLarge ? "payload_too_large" : "bad_request",
           tooLarge ? "The body is larger than the sandbox takes" : "The request could not be read",
           res.status == 400);
  });
  svr.set_exception_handler(
      [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        refuse(req, res, 500, "internal", "The sandbox failed on this request", false);
      });
  svr.set_logger(
      [this](const httplib::Request& req, const httplib::Response&) { guard_.answered(req.ssl); });
}

SandboxServer::~SandboxServer() {
  stop();
  if (thread_.joinable()) {
    thread_.join();
  }
}

int SandboxServer::listenBacklog() {
  int most = SOMAXCONN;
  std::ifstream in("/proc/sys/net/core/somaxconn");
  int configured = 0;
  if (in >> configured && configured > 0) {
    most = configured;
  }
  return most;
}

int SandboxServer::bind() {
  port_ = options_.port == 0
              ? server_->bind_to_any_port(options_.bind)
              : (server_->bind_to_port(options_.bind, options_.port) ? options_.port : -1);
  if (port_ <= 0) {
    throw std::runtime_error("cannot listen on " + options_.bind + ":" +
                             std::to_string(options_.port));
  }
  // Listening again on a listening socket only changes its backlog.
  if (::listen(server_->socket(), listenBacklog()) != 0) {
    throw std::runtime_error("cannot raise the listen backlog");
  }
  catalogue_.rebase(origin());
  return port_;
}

bool SandboxServer::serve() {
  serving_ = true;
  if (stopping_) {
    serving_ = false;
    return true;
  }
  bool ok = server_->listen_after_bind();
  serving_ = false;
  return ok;
}

int SandboxServer::start() {
  int p = bind();
  thread_ = std::thread([this] { serve(); });
  return p;
}

void SandboxServer::stop() {
  {
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  // httplib ignores a stop that comes before its accept loop runs, and would then listen
  // forever: wait for the loop, or for serve() to see stopping_ and give up.
  while (serving_ && !server_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (server_) {
    server_->stop();
  }
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    thread_.join();
  }
}

bool SandboxServer::pause(int ms) {
  std::unique_lock lock(stopMutex_);
  return !stopCv_.wait_for(lock, std::chrono::milliseconds(ms),
                           [this] { return stopping_.load(); });
}

std::string SandboxServer::origin() const {
  return "https://localhost:" + std::to_string(port_);
}

std::vector<std::string> SandboxServer::exportLines(const std::string& caFile) const {
  std::string host = "localhost:" + std::to_string(port_);
  return {"export DONIVERA_SANDBOX_API_HOST=" + host, "export DONIVERA_API_HOST=" + host,
          "export DONIVERA_WIDGET_HOST=" + host, "export DONIVERA_CA_FILE=" + shellQuote(caFile)};
}

void SandboxServer::writeKeys(const std::string& dir) const {
  std::filesystem::create_directories(dir);
  std::string path = (std::filesystem::path(dir) / "ApiKeys.plist").string();
  std::ofstream out(path, std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n"
         "  <key>API_KEY</key>\n  <string>"
      << WidgetPages::escapeMarkup(keys_.front())
      << "</string>\n"
         "  <key>WIDGET_ID</key>\n  <string>"
      << WidgetPages::escapeMarkup(widgets_.front()) << "</string>\n</dict>\n</plist>\n";
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

bool SandboxServer::isLoopback(const std::string& addr) {
  return addr.rfind("127.", 0) == 0 || addr == "::1" || addr.rfind("::ffff:127.", 0) == 0;
}

std::string SandboxServer::nextRequestId() {
  return idPrefix_ + "-" + std::to_string(++requestCounter_);
}

void SandboxServer::refuse(const httplib::Request& req, httplib::Response& res, int status,
                           const std::string& type, const std::string& message, bool hangUp) {
  auto started = std::chrono::steady_clock::now();
  RouteAnswer a;
  a.requestId = nextRequestId();
  a.error(status, type, message);
  res.status = status;
  res.set_header("X-Request-Id", a.requestId);
  if (hangUp) {
    FaultEffects::hangUpAfter(res, a.body, a.contentType);
  } else {
    res.set_content(a.body, a.contentType);
  }
  record(req, a, 0, started);
}

void SandboxServer::handleWithBody(const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
  std::string body;
  bool tooLarge = false;
  if (req.is_multipart_form_data()) {
    // Nothing here takes forms; the body stays unread, so the connection cannot go on.
    handle(req, res, true);
    return;
  }
  if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
    // No length and no chunks: an empty body, as HTTP/1.1 says. httplib would read until the
    // client hangs up, and the client waits for an answer meanwhile.
    handle(req, res);
    return;
  }
  bool read = reader([&](const char* data, std::size_t length) {
    if (body.size() + length > options_.maxBodyBytes) {
      tooLarge = true;
      return false;
    }
    body.append(data, length);
    return true;
  });
  if (tooLarge) {
    // A chunked body: httplib checks only a stated length. The rest is unread, so hang up.
    refuse(req, res, 413, "payload_too_large", "The body is larger than the sandbox takes", true);
    return;
  }
  if (!read) {
    return; // httplib has set the status; the error handler answers
  }
  // httplib hands the handler its own, non-const request; the body is ours to fill.
  const_cast<httplib::Request&>(req).body = std::move(body);
  handle(req, res);
}

void SandboxServer::handle(const httplib::Request& req, httplib::Response& res, bool hangUp) {
  auto started = std::chrono::steady_clock::now();
  RouteAnswer a;
  a.requestId = nextRequestId();
  auto parts = segments(req);
  const bool admin = !parts.empty() && parts[0] == "_sandbox";
  std::uint64_t seq = 0;
  std::optional<Fault> fault;
  if (admin) {
    if (isLoopback(req.remote_addr)) {
      admin_.route(req, parts, a);
    } else {
      a.error(403, "forbidden", "The admin endpoints answer loopback peers only");
    }
  } else {
    RequestJournal::Entry e;
    e.requestId = a.requestId;
    e.peer = req.remote_addr + ":" + std::to_string(req.remote_port);
    e.method = req.method;
    e.path = req.path;
    e.rawPath = req.target.substr(0, req.target.find('?'));
    for (auto it = req.params.begin(); it != req.params.end(); ++it) {
      e.query += (e.query.empty() ? "" : "&") + it->first + "=" + it->second;
    }
    for (const auto& [name, value] : req.headers) {
      if (equalsIgnoringCase(name, "Authorization")) {
        e.hasAuthorization = true;
      } else if (!addedByHttplib(name)) {
        e.headers.emplace_back(name, value);
      }
    }
    e.keyMatched = api_.keyAccepted(req);
    e.body = req.body;
    seq = journal_.record(std::move(e));

    fault = faults_.take(req.method, req.path);
    bool answered = false;
    if (fault && (fault->kind == FaultKind::Latency || fault->kind == FaultKind::Stall)) {
      pause(fault->ms);
    } else if (fault && fault->kind == FaultKind::Status) {
      if (fault->hasBody) {
        a.status = fault->status;
        a.body = fault->body;
        a.contentType = fault->contentType;
      } else {
        a.error(fault->status, "injected", "Injected by the sandbox");
      }
      answered = true;
    }
    if (!answered) {
      route(req, parts, a);
    }
  }

  res.status = a.status;
  res.set_header("X-Request-Id", a.requestId);
  if (!a.allow.empty()) {
    res.set_header("Allow", a.allow);
  }
  // Requests sent behind this one, already inside the TLS buffer, would never be read: httplib
  // waits for the socket instead. Hang up after this answer, so that the client sees it.
  bool pipelined = req.ssl != nullptr && SSL_pending(req.ssl) > 0;
  if (fault) {
    FaultEffects::apply(*fault, a, req, res, [this](int ms) { return pause(ms); });
  } else if (hangUp || pipelined) {
    FaultEffects::hangUpAfter(res, std::move(a.body), a.contentType);
  } else {
    res.set_content(std::move(a.body), a.contentType);
  }
  record(req, a, seq, started);
}

void SandboxServer::record(const httplib::Request& req, const RouteAnswer& a, std::uint64_t seq,
                           std::chrono::steady_clock::time_point started) {
  if (seq != 0) {
    journal_.setStatus(seq, a.status);
  }
  if (options_.requestLog) {
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    RequestLog::line(req.method, req.path, a.status, ms, a.requestId);
  }
}

void SandboxServer::route(const httplib::Request& req, const std::vector<std::string>& parts,
                          RouteAnswer& a) {
  if (!parts.empty() && parts[0] == "v3") {
    api_.route(req, parts, a);
  } else if (parts.size() >= 2 && parts[0] == "widget" && parts[1] == "sdk") {
    widgetRoutes_.route(req, parts, a);
  } else if (parts.size() == 2 && parts[0] == "media") {
    if (req.method != "GET") {
      a.wrongMethod("GET");
    } else {
      a.status = 200;
      a.contentType = "image/svg+xml";
      a.body = MediaPicture::svg(parts[1]);
    }
  } else {
    a.notFound();
  }
}

} // namespace donivera::sandbox
