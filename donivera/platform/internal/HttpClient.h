// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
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

/// Why a request got no answer.
enum class HttpFailure {
  none,                 ///< an answer came
  refused,              ///< the host refused the connection
  nameNotResolved,      ///< the host name did not resolve
  untrustedCertificate, ///< the server's certificate is not trusted for the host
  caFileUnusable,       ///< the CA file to trust does not exist or holds no certificate
  secureChannelFailed,  ///< the TLS handshake failed for another reason (a plain HTTP server)
  timedOut,             ///< the exchange did not end within the request's time-out
  noConnectionFree,     ///< every connection to the host stayed busy for the whole time-out
  connectionLost,       ///< the connection closed or was reset before the whole answer came
  answerTooLarge,       ///< the answer grew past the client's limit
  unusableRequest,      ///< the address or a header cannot be sent
  shutDown,             ///< the client stopped, or the process is exiting
  other,                ///< anything else; `failure` has the detail
};

/// What came of one request: an answer, or none, and then why, and whether the request left.
struct HttpOutcome {
  std::optional<HttpAnswer> answer;
  /// The transport's own words for why no answer came, for diagnostics; empty with an answer.
  std::string failure;
  HttpFailure reason = HttpFailure::none;
  /// Whether any byte of the request went out. False: the server cannot have seen it, so sending
  /// it again is safe. True without an answer: the server may have carried it out.
  bool requestSent = false;
};

/// A few words for a reason ("connection refused"), for messages.
const char* describe(HttpFailure reason) noexcept;

/// Sends HTTP requests, one exchange per call.
///
/// @par Thread safety
/// `perform` may be called from any thread at once; each call blocks its own thread only, for
/// at most the request's time-out. A request made after the client began to shut down ends at
/// once with no answer.
class HttpClient {
public:
  virtual ~HttpClient() = default;

  /// Runs the exchange on the calling thread and returns what came of it. A request other than
  /// GET reaches the server at most once: nothing that may register something is sent twice.
  virtual HttpOutcome perform(HttpRequest request) = 0;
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
