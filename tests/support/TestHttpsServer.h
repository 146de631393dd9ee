// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "tests/support/TestCertificates.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace donivera::testing {

/// One request as the test server received it.
struct RecordedRequest {
  std::string method;
  /// Path and query as sent ("/v3/ngos?limit=10").
  std::string target;
  /// Header fields as received, names as sent (grouped by name, not in wire order).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  /// Which accepted connection carried it, counting from 1.
  std::size_t connection = 0;

  /// The value of the first field with this name (any case), or "" when absent.
  std::string header(std::string_view name) const;
  /// How many fields carry this name (any case).
  std::size_t headerCount(std::string_view name) const;
};

/// How the server deals with one request.
struct Reply {
  enum class Kind {
    Answer,             ///< status, headers and body
    Trickle,            ///< status and headers at once, then one body byte per interval, never done
    ResetMidAnswer,     ///< status, headers and part of the body, then a TCP reset
    CloseWithoutAnswer, ///< the request is read, then the connection is closed without a byte
    ResetWithoutAnswer, ///< the request is read, then a TCP reset without a byte of answer
    Silence,            ///< the request is read, then not a byte until the server stops
    Flood,              ///< 200 and `size` bytes of spaces, written as fast as they are read
  };
  Kind kind = Kind::Answer;
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::chrono::milliseconds interval{250};
  std::size_t size = 0;

  static Reply json(int status, std::string body);
  static Reply trickle(std::chrono::milliseconds interval = std::chrono::milliseconds(250));
  static Reply resetMidAnswer();
  static Reply closeWithoutAnswer();
  static Reply resetWithoutAnswer();
  static Reply silence();
  /// A long answer that the server never holds whole: it is written piece by piece.
  static Reply flood(std::size_t bytes);
};

/// Decides the reply to each request; runs on the server's connection threads, several at once.
using Script = std::function<Reply(const RecordedRequest&)>;

/// A small scriptable HTTPS server on 127.0.0.1 (a free port), running in the test process on
/// cpp-httplib. It records every request, answers as the script says (by default 200 with "{}")
/// and counts the connections it accepted. Stopping it (or destroying it) also ends kept-alive
/// connections and stalled answers at once, so tests never wait for server time-outs.
///
/// @par Thread safety
/// Every operation may be called from any thread while the server runs.
class TestHttpsServer {
public:
  struct Options {
    /// Null: TestCertificates::shared().
    std::shared_ptr<const TestCertificates> certificates;
    /// Connection threads; each kept-alive connection holds one.
    std::size_t threads = 64;
    /// Requests per connection before the server closes it (with "Connection: close").
    std::size_t keepAliveMaxCount = 1'000'000;
    /// An idle kept-alive connection is closed by the server after this long.
    std::chrono::seconds keepAliveTimeout{5};
  };

  TestHttpsServer();
  explicit TestHttpsServer(Options options);
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  void setScript(Script script);

  int port() const;
  /// "127.0.0.1:<port>", the form the host settings take.
  std::string hostPort() const;
  /// "https://127.0.0.1:<port>" + path.
  std::string url(std::string_view path) const;
  /// The authority that signed the server's certificate.
  const std::string& caFile() const;

  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount() const;
  std::size_t connectionsAccepted() const;
  /// Waits until at least `count` requests have arrived; false after `timeout`.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  /// Forgets the recorded requests (the connection count stays).
  void clearRequests();

  /// Stops listening, ends every connection and joins the server's threads. Idempotent.
  void stop();

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace donivera::testing
