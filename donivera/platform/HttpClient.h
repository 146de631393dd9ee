#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace donivera::platform {

/// One HTTP request as the library sends it.
struct HttpRequest {
  /// "GET", "POST", "PUT", "DELETE", ... sent as given.
  std::string method = "GET";
  /// Absolute https address, already escaped.
  std::string url;
  /// Sent in this order, exactly as given; the client adds only Host and Content-Length.
  std::vector<std::pair<std::string, std::string>> headers;
  /// Sent for every method, also when empty: a GET then carries a zero-length body.
  std::string body;
  /// Covers the whole exchange, from connecting to the last byte of the answer.
  std::chrono::milliseconds timeout{5000};
  /// A PEM file with one more certificate authority to trust besides the system's, or empty.
  /// Peer and host verification are always on.
  std::string caFile;
};

/// An HTTP answer: the status and the body bytes as received.
struct HttpAnswer {
  long status = 0;
  std::string body;
};

/// What came of one request: an answer, or none (time-out, refused, reset, TLS failure, unusable
/// address, client shut down). `failure` says why there was none, for diagnostics and tests.
struct HttpOutcome {
  std::optional<HttpAnswer> answer;
  std::string failure;
};

/// Called exactly once per request.
using HttpCompletion = std::function<void(HttpOutcome)>;

/// Sends HTTP requests and calls back once per request.
///
/// @par Thread safety
/// `send` may be called from any thread at once. The completion runs on the client's own thread
/// (shared by every request), so it must return quickly and must not block on other requests; a
/// request sent after the client began to shut down is completed at once, with no answer, on the
/// caller's thread.
class HttpClient {
public:
  virtual ~HttpClient() = default;

  /// Starts the request and returns at once. A request other than GET reaches the server at most
  /// once: nothing that may register something is ever sent twice.
  virtual void send(HttpRequest request, HttpCompletion completion) = 0;
};

/// The client every request of the process goes through, so that connections and TLS sessions
/// are reused across requests and threads. Created on first use; it lives until the process exits,
/// and stops cleanly then, also with requests in flight (they end with no answer). Requests made
/// while the process exits end with no answer at once. Any thread.
std::shared_ptr<HttpClient> sharedHttpClient();

/// Puts another client in place of the built-in one (for tests that need a scripted one) and
/// returns the replacement that was in place before, or null; null restores the built-in client.
/// Any thread; requests already sent stay with their client.
std::shared_ptr<HttpClient> replaceSharedHttpClient(std::shared_ptr<HttpClient> client);

} // namespace donivera::platform
