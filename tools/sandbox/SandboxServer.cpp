#include "SandboxServer.h"

#include "WidgetPages.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <netinet/in.h>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace donivera::sandbox {

namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr int kDefaultLimit = 20;
constexpr int kMaxLimit = 100;
// A billion euros in cents: far above any real donation, far below where the sums could overflow.
constexpr std::int64_t kMaxAmount = 100'000'000'000;

std::string dump(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 1;
  if (path.empty() || path[0] != '/') {
    return parts;
  }
  while (true) {
    std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) {
      break;
    }
    start = slash + 1;
  }
  return parts;
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
  std::size_t n = std::char_traits<char>::length(b);
  return a.size() == n && std::equal(a.begin(), a.end(), b, [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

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

// Reads a whole number from a JSON member: the only kind of amount we take.
enum class AmountCheck { Ok, Missing, NotWhole, NotPositive, TooLarge };
AmountCheck readAmount(const Json& obj, const char* key, std::int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    return AmountCheck::Missing;
  }
  if (it->is_number_unsigned()) {
    if (it->get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxAmount)) {
      return AmountCheck::TooLarge;
    }
    out = static_cast<std::int64_t>(it->get<std::uint64_t>());
  } else if (it->is_number_integer()) {
    out = it->get<std::int64_t>();
  } else {
    return AmountCheck::NotWhole;
  }
  if (out <= 0) {
    return AmountCheck::NotPositive;
  }
  return out > kMaxAmount ? AmountCheck::TooLarge : AmountCheck::Ok;
}

std::string amountComplaint(AmountCheck c) {
  switch (c) {
  case AmountCheck::Missing:
    return "is required";
  case AmountCheck::NotWhole:
    return "must be a whole number of cents";
  case AmountCheck::NotPositive:
    return "must be positive";
  case AmountCheck::TooLarge:
    return "is larger than the sandbox takes";
  default:
    return "";
  }
}

// A required text member; empty text counts as missing.
std::optional<std::string> requiredText(const Json& obj, const char* key, Json& fields) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    fields[key] = "is required";
    return std::nullopt;
  }
  if (!it->is_string()) {
    fields[key] = "must be a string";
    return std::nullopt;
  }
  auto value = it->get<std::string>();
  if (value.find_first_not_of(" \t\r\n") == std::string::npos) {
    fields[key] = "is required";
    return std::nullopt;
  }
  return value;
}

std::string mediaSvg(const std::string& name) {
  // One picture for every media name: enough for a web view to show something real.
  std::size_t h = std::hash<std::string>{}(name);
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%06zx", h & 0x7f7f7f);
  std::string label = name.substr(0, std::min<std::size_t>(name.size(), 24));
  return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"320\" height=\"200\" "
                     "viewBox=\"0 0 320 200\"><rect width=\"320\" height=\"200\" fill=\"") +
         colour +
         "\"/><text x=\"160\" y=\"108\" font-family=\"sans-serif\" font-size=\"18\" "
         "fill=\"#fff\" text-anchor=\"middle\">" +
         WidgetPages::escapeMarkup(label) + "</text></svg>";
}

} // namespace

/// One answer as the routes make it, before faults touch it and it goes out.
struct SandboxServer::Answer {
  int status = 200;
  std::string body;
  std::string contentType = kJsonType;
  std::string requestId;
  std::string allow; // for 405

  void text(int s, std::string jsonText) {
    status = s;
    body = std::move(jsonText);
    contentType = kJsonType;
  }
  void json(int s, const Json& j) {
    status = s;
    body = dump(j);
    contentType = kJsonType;
  }
  void error(int s, const std::string& type, const std::string& message,
             Json fields = Json::object()) {
    json(s, Json{{"message", message},
                 {"type", type},
                 {"request-id", requestId},
                 {"fields", std::move(fields)}});
  }
  // The request body as a JSON object; otherwise this answers 400 and it gives nothing.
  std::optional<Json> objectBody(const std::string& text) {
    Json body = Json::parse(text, nullptr, false);
    if (body.is_discarded()) {
      error(400, "invalid_json", "The body is not JSON");
      return std::nullopt;
    }
    if (!body.is_object()) {
      error(400, "invalid_request", "The body must be a JSON object");
      return std::nullopt;
    }
    return body;
  }
  void notFound() { error(404, "not_found", "No such resource"); }
  void wrongMethod(const std::string& allowed) {
    allow = allowed;
    error(405, "method_not_allowed", "This resource answers " + allowed + " only");
  }
};

SandboxServer::SandboxServer(Options options)
    : options_(std::move(options)),
      tls_(options_.certFile.empty()
               ? TlsIdentity::generate(options_.hosts)
               : TlsIdentity::load(options_.certFile, options_.keyFile, options_.caFile)),
      catalogue_(Catalogue::load(options_.dataFile.empty() ? DONIVERA_SANDBOX_DEFAULT_DATA
                                                           : options_.dataFile)),
      keys_(options_.acceptedKeys()), widgets_(options_.acceptedWidgets()) {
  std::unordered_map<std::string, Counters> seed;
  for (const auto& c : catalogue_.campaigns()) {
    seed[c.id] = Counters{c.seedDonors, c.seedDonated};
  }
  std::unique_ptr<StateFile> state;
  if (!options_.stateFile.empty()) {
    state = std::make_unique<StateFile>(options_.stateFile);
  }
  store_ = std::make_unique<DonationStore>(std::move(seed), std::move(state));
  for (const auto& text : options_.faults) {
    Json form = Json::parse(text, nullptr, false);
    std::string why = "not JSON";
    auto add = [&](const Json& one) {
      auto f = FaultPlan::parse(one, why);
      if (!f) {
        throw std::runtime_error("--fault " + text + ": " + why);
      }
      faults_.add(*f);
    };
    if (form.is_array()) {
      std::for_each(form.begin(), form.end(), add);
    } else if (!form.is_discarded()) {
      add(form);
    } else {
      throw std::runtime_error("--fault " + text + ": not JSON");
    }
  }
  std::random_device rd;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "req_%06x", rd() & 0xffffff);
  idPrefix_ = prefix;

  server_ = std::make_unique<httplib::SSLServer>(tls_.certificate(), tls_.privateKey());
  if (!server_->is_valid()) {
    throw std::runtime_error("the TLS server could not be set up");
  }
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
  svr.Get(".*", handler);
  svr.Post(".*", handler);
  svr.Put(".*", handler);
  svr.Patch(".*", handler);
  svr.Delete(".*", handler);
  svr.Options(".*", handler);
  // Requests httplib rejects before routing (a body over the limit, a bad request line) still
  // get our error shape and a request id.
  svr.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (res.has_header("X-Request-Id")) {
      return; // one of ours
    }
    if (res.status == 404) {
      // No route matched: ".*" does not match a path holding a line break. Ours answers it.
      handle(req, res);
      return;
    }
    Answer a;
    a.requestId = idPrefix_ + "-" + std::to_string(++requestCounter_);
    a.error(res.status, res.status == 413 ? "payload_too_large" : "bad_request",
            res.status == 413 ? "The body is larger than the sandbox takes"
                              : "The request could not be read");
    res.set_header("X-Request-Id", a.requestId);
    res.set_content(a.body, a.contentType);
  });
  svr.set_exception_handler(
      [this](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Answer a;
        a.requestId = idPrefix_ + "-" + std::to_string(++requestCounter_);
        a.error(500, "internal", "The sandbox failed on this request");
        res.status = 500;
        res.set_header("X-Request-Id", a.requestId);
        res.set_content(a.body, a.contentType);
      });
}

SandboxServer::~SandboxServer() {
  stop();
  if (thread_.joinable()) {
    thread_.join();
  }
}

int SandboxServer::bind() {
  port_ = options_.port == 0
              ? server_->bind_to_any_port(options_.bind)
              : (server_->bind_to_port(options_.bind, options_.port) ? options_.port : -1);
  if (port_ <= 0) {
    throw std::runtime_error("cannot listen on " + options_.bind + ":" +
                             std::to_string(options_.port));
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

bool SandboxServer::keyAccepted(const httplib::Request& req) const {
  if (!req.has_header("Authorization")) {
    return false;
  }
  const std::string& sent = req.get_header_value("Authorization");
  return std::find(keys_.begin(), keys_.end(), sent) != keys_.end();
}

bool SandboxServer::widgetAccepted(const std::string& wid) const {
  return std::find(widgets_.begin(), widgets_.end(), wid) != widgets_.end();
}

namespace {

int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return -1;
}

// httplib does not hand out the connection's socket, so find it by its two ports. -1 when it is
// not found.
int connectionSocket(const httplib::Request& req) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) {
    return -1;
  }
  int found = -1;
  while (const dirent* entry = readdir(fds)) {
    int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == dirfd(fds)) {
      continue;
    }
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
        portOf(local) == req.local_port && portOf(peer) == req.remote_port) {
      found = fd;
      break;
    }
  }
  closedir(fds);
  return found;
}

// Aborts the TCP connection at once with a RST, as a crashed peer or a middlebox would: on Linux
// connecting a TCP socket to AF_UNSPEC disconnects it. httplib still owns and closes the
// descriptor; its later writes simply fail.
void resetConnection(int fd) {
  if (fd < 0) {
    return;
  }
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  (void)connect(fd, &unspecified, sizeof unspecified);
}

} // namespace

void SandboxServer::handle(const httplib::Request& req, httplib::Response& res) {
  auto started = std::chrono::steady_clock::now();
  Answer a;
  a.requestId = idPrefix_ + "-" + std::to_string(++requestCounter_);
  const bool admin = req.path.rfind("/_sandbox/", 0) == 0 || req.path == "/_sandbox";
  std::uint64_t seq = 0;
  std::optional<Fault> fault;
  if (admin) {
    if (isLoopback(req.remote_addr)) {
      routeAdmin(req, a);
    } else {
      a.error(403, "forbidden", "The admin endpoints answer loopback peers only");
    }
  } else {
    RequestJournal::Entry e;
    e.requestId = a.requestId;
    e.peer = req.remote_addr + ":" + std::to_string(req.remote_port);
    e.method = req.method;
    e.path = req.path;
    for (auto it = req.params.begin(); it != req.params.end(); ++it) {
      e.query += (e.query.empty() ? "" : "&") + it->first + "=" + it->second;
    }
    for (const auto& [name, value] : req.headers) {
      if (equalsIgnoringCase(name, "Authorization")) {
        e.hasAuthorization = true;
      } else if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
                 name != "LOCAL_PORT") {
        e.headers.emplace_back(name, value);
      }
    }
    e.keyMatched = keyAccepted(req);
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
      route(req, a);
    }
  }

  res.status = a.status;
  res.set_header("X-Request-Id", a.requestId);
  if (!a.allow.empty()) {
    res.set_header("Allow", a.allow);
  }
  if (fault) {
    applyFault(*fault, a, res, fault->kind == FaultKind::Reset ? connectionSocket(req) : -1);
  } else {
    res.set_content(std::move(a.body), a.contentType);
  }
  if (seq != 0) {
    journal_.setStatus(seq, a.status);
  }
  if (options_.requestLog) {
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    // The path only: queries of the confirmation page carry the donor's data. One write per
    // line keeps lines from different workers whole.
    // A decoded path may hold a line break; it must not start a line of its own.
    std::string path = req.path.substr(0, 200);
    std::replace_if(
        path.begin(), path.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, '?');
    char line[512];
    int n = std::snprintf(line, sizeof line, "%s %s %d %.1fms %s\n", req.method.c_str(),
                          path.c_str(), a.status, ms, a.requestId.c_str());
    if (n > 0) {
      ssize_t ignored =
          ::write(2, line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
      (void)ignored;
    }
  }
}

void SandboxServer::applyFault(const Fault& f, Answer& a, httplib::Response& res, int socket) {
  auto body = std::make_shared<std::string>(std::move(a.body));
  switch (f.kind) {
  case FaultKind::Latency:
  case FaultKind::Stall:
  case FaultKind::Status:
    res.set_content(std::move(*body), a.contentType);
    return;
  case FaultKind::NonJson:
    res.set_content("<html><body><h1>Down for maintenance</h1></body></html>",
                    "text/html; charset=utf-8");
    return;
  case FaultKind::NonUtf8: {
    // Break the first string value, so that the answer is still JSON in shape but not UTF-8.
    std::size_t at = body->find("\":\"");
    if (at == std::string::npos) {
      *body = "{\"message\":\"\xff\xfe\xc3\x28\"}";
    } else {
      body->insert(at + 3, "\xff\xfe\xc3\x28");
    }
    res.set_content(std::move(*body), a.contentType);
    return;
  }
  case FaultKind::Close:
    // Connection: close alone is not enough for httplib, which would read the next request; a
    // provider that reports failure after the last byte makes it drop the connection.
    res.set_header("Connection", "close");
    res.set_content_provider(
        body->size(), a.contentType,
        [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          sink.write(body->data() + offset, length);
          return false;
        });
    return;
  case FaultKind::Reset: {
    std::size_t cut = std::min(f.bytes, body->size() / 2);
    res.set_content_provider(
        body->size(), a.contentType,
        [body, cut, socket](std::size_t, std::size_t, httplib::DataSink& sink) {
          if (cut > 0) {
            sink.write(body->data(), cut);
          }
          resetConnection(socket);
          return false;
        });
    return;
  }
  case FaultKind::Trickle: {
    std::size_t piece = f.bytes;
    int ms = f.ms;
    res.set_content_provider(
        body->size(), a.contentType,
        [this, body, piece, ms](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          std::size_t n = std::min(piece, length);
          if (!sink.write(body->data() + offset, n)) {
            return false;
          }
          return offset + n >= body->size() || pause(ms);
        });
    return;
  }
  case FaultKind::Huge: {
    static const std::string head = "{\"items\":[],\"total\":0,\"padding\":\"";
    static const std::string tail = "\"}";
    std::size_t total = std::max(f.bytes, head.size() + tail.size());
    res.set_content_provider(
        total, kJsonType, [total](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          static const std::string filler(64 * 1024, 'x');
          std::size_t padEnd = total - tail.size();
          if (offset < head.size()) {
            return sink.write(head.data() + offset, head.size() - offset);
          }
          if (offset < padEnd) {
            return sink.write(filler.data(), std::min({length, padEnd - offset, filler.size()}));
          }
          return sink.write(tail.data() + (offset - padEnd), total - offset);
        });
    return;
  }
  }
}

void SandboxServer::route(const httplib::Request& req, Answer& a) {
  auto parts = splitPath(req.path);
  if (!parts.empty() && parts[0] == "v3") {
    if (!keyAccepted(req)) {
      a.error(401, "unauthorized", "Missing or unknown API key in Authorization");
      return;
    }
    routeApi(req, parts, a);
  } else if (parts.size() >= 2 && parts[0] == "widget" && parts[1] == "sdk") {
    routeWidget(req, parts, a);
  } else if (parts.size() == 2 && parts[0] == "media") {
    if (req.method != "GET") {
      a.wrongMethod("GET");
    } else {
      serveMedia(parts[1], a);
    }
  } else {
    a.notFound();
  }
}

void SandboxServer::routeApi(const httplib::Request& req, const std::vector<std::string>& p,
                             Answer& a) {
  const std::string& m = req.method;
  auto only = [&](const char* method) {
    if (m != method) {
      a.wrongMethod(method);
      return false;
    }
    return true;
  };
  if (p.size() == 2 && p[1] == "ngos") {
    if (only("GET")) {
      listNgos(req, a);
    }
  } else if (p.size() == 4 && p[1] == "ngos" && p[3] == "campaigns") {
    if (only("GET")) {
      listCampaigns(req, p[2], a);
    }
  } else if (p.size() == 5 && p[1] == "ngos" && p[3] == "campaigns") {
    if (only("GET")) {
      campaignDetails(p[2], p[4], a);
    }
  } else if (p.size() == 2 && p[1] == "donations") {
    if (only("POST")) {
      addDonation(req, a);
    }
  } else if (p.size() == 3 && p[1] == "donations" && !p[2].empty()) {
    if (only("DELETE")) {
      cancelDonation(p[2], a);
    }
  } else if (p.size() == 2 && p[1] == "certificates") {
    if (only("POST")) {
      requestCertificate(req, a);
    }
  } else {
    a.notFound();
  }
}

namespace {

// offset and limit: absent gives the default; anything but a plain number in range is refused.
bool readPaging(const httplib::Request& req, std::size_t& offset, std::size_t& limit,
                Json& fields) {
  auto read = [&](const char* key, long long lo, long long hi, long long dflt, long long& out) {
    out = dflt;
    if (!req.has_param(key)) {
      return;
    }
    std::string v = req.get_param_value(key);
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size() || out < lo || out > hi) {
      fields[key] =
          "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    }
  };
  long long o = 0, l = 0;
  read("offset", 0, 1'000'000'000, 0, o);
  read("limit", 1, kMaxLimit, kDefaultLimit, l);
  offset = static_cast<std::size_t>(o);
  limit = static_cast<std::size_t>(l);
  return fields.empty();
}

} // namespace

void SandboxServer::listNgos(const httplib::Request& req, Answer& a) {
  std::size_t offset = 0, limit = 0;
  Json fields = Json::object();
  if (!readPaging(req, offset, limit, fields)) {
    a.error(400, "invalid_request", "Bad paging values", std::move(fields));
    return;
  }
  const auto& all = catalogue_.ngoTexts();
  std::string page = "[";
  for (std::size_t i = offset; i < all.size() && i - offset < limit; ++i) {
    if (i != offset) {
      page += ',';
    }
    page += all[i];
  }
  page += ']';
  a.text(200, std::move(page));
}

void SandboxServer::listCampaigns(const httplib::Request& req, const std::string& ngoId,
                                  Answer& a) {
  if (catalogue_.findNgo(ngoId) == nullptr) {
    a.error(404, "not_found", "No NGO with this id");
    return;
  }
  std::size_t offset = 0, limit = 0;
  Json fields = Json::object();
  if (!readPaging(req, offset, limit, fields)) {
    a.error(400, "invalid_request", "Bad paging values", std::move(fields));
    return;
  }
  const auto& all = catalogue_.campaignsOf(ngoId);
  std::string items = "{\"items\":[";
  for (std::size_t i = offset; i < all.size() && i - offset < limit; ++i) {
    if (i != offset) {
      items += ',';
    }
    items += campaignText(*all[i]);
  }
  items.append("],\"total\":").append(std::to_string(all.size()));
  items.append(",\"offset\":").append(std::to_string(offset));
  items.append(",\"limit\":").append(std::to_string(limit)).append("}");
  a.text(200, std::move(items));
}

void SandboxServer::campaignDetails(const std::string& ngoId, const std::string& campaignId,
                                    Answer& a) {
  const CampaignEntry* c = catalogue_.findCampaign(campaignId);
  if (catalogue_.findNgo(ngoId) == nullptr || c == nullptr || c->ngoId != ngoId) {
    a.error(404, "not_found", "No campaign with this id under this NGO");
    return;
  }
  a.text(200, campaignText(*c));
}

std::string SandboxServer::campaignText(const CampaignEntry& c) const {
  Counters now = store_->counters(c.id);
  std::string text = c.textBefore;
  text.append(dump(Json::array({Json{{"donors", now.donors}, {"donated", now.donated}}})));
  text.append(c.textAfter);
  return text;
}

Json SandboxServer::donationJson(const DonationStore::Change& change) const {
  const auto& d = change.donation;
  const CampaignEntry* c = catalogue_.findCampaign(d.campaignId);
  return Json{{"id", d.id},
              {"campaign_id", d.campaignId},
              {"currency", d.currency},
              {"order_code", d.orderCode},
              {"amount", d.amount},
              {"status", d.cancelled ? "cancelled" : "registered"},
              {"campaign_counters", Json::array({Json{{"target", c != nullptr ? c->target : 0},
                                                      {"total_donated", change.counters.donated},
                                                      {"donors", change.counters.donors}}})}};
}

void SandboxServer::addDonation(const httplib::Request& req, Answer& a) {
  auto parsed = a.objectBody(req.body);
  if (!parsed) {
    return;
  }
  Json& body = *parsed;
  Json fields = Json::object();
  const CampaignEntry* campaign = nullptr;
  if (auto id = requiredText(body, "campaign_id", fields)) {
    campaign = catalogue_.findCampaign(*id);
    if (campaign == nullptr) {
      fields["campaign_id"] = "names no campaign";
    } else if (!campaign->takesDonations()) {
      fields["campaign_id"] = "campaign is " + campaign->status + " and takes no donations";
    }
  }
  auto currency = requiredText(body, "currency", fields);
  if (currency && campaign != nullptr && *currency != campaign->currency) {
    fields["currency"] = "must be " + campaign->currency + ", the currency of the campaign";
  }
  std::int64_t amount = 0;
  if (auto check = readAmount(body, "amount", amount); check != AmountCheck::Ok) {
    fields["amount"] = amountComplaint(check);
  }
  auto orderCode = requiredText(body, "order_code", fields);
  if (!fields.empty()) {
    a.error(400, "invalid_request", "The donation was not accepted", std::move(fields));
    return;
  }
  auto change = store_->add(campaign->id, *currency, *orderCode, amount);
  a.json(201, donationJson(change));
}

void SandboxServer::cancelDonation(const std::string& id, Answer& a) {
  DonationStore::Change change;
  switch (store_->cancel(id, change)) {
  case DonationStore::CancelOutcome::Unknown:
    a.error(404, "not_found", "No donation with this id");
    return;
  case DonationStore::CancelOutcome::AlreadyCancelled:
    a.error(409, "conflict", "The donation is already cancelled");
    return;
  case DonationStore::CancelOutcome::Cancelled:
    a.json(200, donationJson(change));
    return;
  }
}

void SandboxServer::requestCertificate(const httplib::Request& req, Answer& a) {
  auto parsed = a.objectBody(req.body);
  if (!parsed) {
    return;
  }
  Json& body = *parsed;
  Json fields = Json::object();
  if (auto id = requiredText(body, "donation_id", fields)) {
    auto d = store_->find(*id);
    if (!d) {
      fields["donation_id"] = "names no donation";
    } else if (d->cancelled) {
      fields["donation_id"] = "the donation is cancelled";
    }
  }
  requiredText(body, "donor_name", fields);
  requiredText(body, "donor_lastname", fields);
  requiredText(body, "donor_documentNumber", fields);
  if (auto mail = requiredText(body, "donor_email", fields)) {
    auto at = mail->find('@');
    if (at == std::string::npos || at == 0 || at + 1 >= mail->size() ||
        mail->find('@', at + 1) != std::string::npos || mail->find(' ') != std::string::npos) {
      fields["donor_email"] = "is not an e-mail address";
    }
  }
  // The optional parts of the address may be empty, but they are texts when present.
  for (const auto& [key, value] : body.items()) {
    if (key.rfind("donor_", 0) == 0 && !value.is_string() && !value.is_null() &&
        !fields.contains(key)) {
      fields[key] = "must be a string";
    }
  }
  if (!fields.empty()) {
    a.error(400, "invalid_request", "The certificate request was not accepted", std::move(fields));
    return;
  }
  std::string id = store_->addCertificate(body["donation_id"].get<std::string>(), dump(body));
  a.json(201, Json{{"request", id}, {"donation_id", body["donation_id"]}, {"status", "requested"}});
}

void SandboxServer::routeAdmin(const httplib::Request& req, Answer& a) {
  const std::string& m = req.method;
  if (req.path == "/_sandbox/faults") {
    if (m == "GET") {
      a.json(200, Json{{"faults", faults_.list()}});
    } else if (m == "DELETE") {
      faults_.clear();
      a.json(200, Json{{"faults", Json::array()}});
    } else if (m == "POST") {
      Json form = Json::parse(req.body, nullptr, false);
      if (form.is_discarded()) {
        a.error(400, "invalid_json", "The body is not JSON");
        return;
      }
      std::vector<Fault> parsed;
      for (const Json& one : form.is_array() ? form : Json::array({form})) {
        std::string why;
        auto f = FaultPlan::parse(one, why);
        if (!f) {
          a.error(400, "invalid_request", "The fault was not accepted", Json{{"fault", why}});
          return;
        }
        parsed.push_back(*f);
      }
      Json ids = Json::array();
      for (auto& f : parsed) {
        ids.push_back(faults_.add(std::move(f)));
      }
      a.json(201, Json{{"ids", ids}, {"faults", faults_.list()}});
    } else {
      a.wrongMethod("GET, POST, DELETE");
    }
  } else if (req.path == "/_sandbox/requests") {
    if (m == "GET") {
      std::uint64_t since = 0;
      if (req.has_param("since")) {
        std::string v = req.get_param_value("since");
        std::from_chars(v.data(), v.data() + v.size(), since);
      }
      a.json(200, Json{{"requests", journal_.list(since)}});
    } else if (m == "DELETE") {
      journal_.clear();
      a.json(200, Json{{"requests", Json::array()}});
    } else {
      a.wrongMethod("GET, DELETE");
    }
  } else if (req.path == "/_sandbox/health") {
    a.json(200, Json{{"status", "ok"}, {"port", port_}});
  } else {
    a.notFound();
  }
}

void SandboxServer::routeWidget(const httplib::Request& req, const std::vector<std::string>& p,
                                Answer& a) {
  const std::string& m = req.method;
  if (p.size() == 3 && (p[2] == "initial.html" || p[2] == "confirm.html")) {
    if (m != "GET") {
      a.wrongMethod("GET");
      return;
    }
    PageContext ctx;
    for (const auto& [k, v] : req.params) {
      ctx.query.emplace(k, v);
    }
    std::string wid = req.get_param_value("wid");
    ctx.widgetKnown = widgetAccepted(wid);
    if (ctx.widgetKnown) {
      ctx.campaign = catalogue_.campaignForWidget(wid);
      if (ctx.campaign != nullptr) {
        ctx.counters = store_->counters(ctx.campaign->id);
      }
      ctx.pending = store_->latestForWidget(wid);
    }
    a.status = 200;
    a.contentType = "text/html; charset=utf-8";
    a.body = p[2] == "initial.html" ? WidgetPages::initial(ctx) : WidgetPages::confirm(ctx);
    return;
  }
  // The page's own helpers. They take the widget id instead of an API key, so they answer only
  // on loopback, where the page and the sandbox share a machine.
  if (p.size() >= 3 && p[2] == "donations") {
    if (!isLoopback(req.remote_addr)) {
      a.error(403, "forbidden", "The widget helpers answer loopback peers only");
    } else if (p.size() == 3) {
      m == "POST" ? widgetDonate(req, a) : a.wrongMethod("POST");
    } else if (p.size() == 4 && !p[3].empty()) {
      m == "DELETE" ? widgetCancel(req, p[3], a) : a.wrongMethod("DELETE");
    } else if (p.size() == 5 && p[4] == "order") {
      m == "POST" ? widgetOrder(req, p[3], a) : a.wrongMethod("POST");
    } else {
      a.notFound();
    }
    return;
  }
  a.notFound();
}

void SandboxServer::widgetDonate(const httplib::Request& req, Answer& a) {
  auto parsed = a.objectBody(req.body);
  if (!parsed) {
    return;
  }
  Json& body = *parsed;
  Json fields = Json::object();
  auto wid = requiredText(body, "wid", fields);
  const CampaignEntry* campaign = nullptr;
  if (wid && !widgetAccepted(*wid)) {
    fields["wid"] = "is not a widget id of this sandbox";
  } else if (wid) {
    campaign = catalogue_.campaignForWidget(*wid);
    if (campaign == nullptr || !campaign->takesDonations()) {
      fields["wid"] = "the campaign of this widget takes no donations";
      campaign = nullptr;
    }
  }
  auto currency = requiredText(body, "currency", fields);
  if (currency && campaign != nullptr && *currency != campaign->currency) {
    fields["currency"] = "must be " + campaign->currency + ", the currency of the campaign";
  }
  std::int64_t amount = 0;
  if (auto check = readAmount(body, "amount", amount); check != AmountCheck::Ok) {
    fields["amount"] = amountComplaint(check);
  }
  if (!fields.empty()) {
    a.error(400, "invalid_request", "The donation was not accepted", std::move(fields));
    return;
  }
  // The first page knows no order yet; the confirmation page attaches the real one.
  auto change = store_->add(campaign->id, *currency, "widget-" + *wid, amount, *wid);
  Json j = donationJson(change);
  j["donationId"] = change.donation.id;
  a.json(201, j);
}

void SandboxServer::widgetCancel(const httplib::Request& req, const std::string& id, Answer& a) {
  auto d = store_->find(id);
  if (!d || d->widgetId.empty() || d->widgetId != req.get_param_value("wid")) {
    a.error(404, "not_found", "No donation of this widget with this id");
    return;
  }
  cancelDonation(id, a);
}

void SandboxServer::widgetOrder(const httplib::Request& req, const std::string& id, Answer& a) {
  Json body = Json::parse(req.body, nullptr, false);
  Json fields = Json::object();
  auto wid = body.is_object() ? requiredText(body, "wid", fields) : std::nullopt;
  auto order = body.is_object() ? requiredText(body, "order", fields) : std::nullopt;
  auto d = store_->find(id);
  if (!wid || !order || !d || d->widgetId != *wid || !store_->setOrderCode(id, *order)) {
    a.error(404, "not_found", "No standing donation of this widget with this id", fields);
    return;
  }
  a.json(200, Json{{"donationId", id}, {"order_code", *order}});
}

void SandboxServer::serveMedia(const std::string& name, Answer& a) {
  a.status = 200;
  a.contentType = "image/svg+xml";
  a.body = mediaSvg(name);
}

} // namespace donivera::sandbox
