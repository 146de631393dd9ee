#pragma once

#include "donivera/platform/HttpClient.h"

#include <cstddef>
#include <memory>

namespace donivera::platform {

/// HttpClient over one libcurl multi handle driven by one event-loop thread of its own. Every
/// request of the instance shares its connection cache and TLS session cache, so answers to one
/// host reuse kept-alive connections across requests and threads.
///
/// Only https addresses are used; peer and host verification are always on. Only a GET reuses a
/// kept-alive connection; a GET that dies on one the server has closed goes once more, on a new
/// connection. Every other method goes on a connection that carried no earlier request, so it
/// reaches the server at most once.
///
/// @par Thread safety
/// `send` may be called from any thread at once. Completions run on the loop thread. `shutdown`
/// and the destructor end every request still pending with no answer, then join the loop thread;
/// so the last owner must not release the client from inside one of its own completions.
class CurlHttpClient : public HttpClient {
public:
  struct Options {
    /// Connections open at once to one host; more requests wait for a free one.
    long maxHostConnections = 16;
    /// Idle connections kept for reuse.
    long maxCachedConnections = 64;
    /// A longer answer body ends the request with no answer, so a broken or hostile server
    /// cannot exhaust the host's memory.
    std::size_t maxAnswerBytes = std::size_t{64} << 20;
  };

  CurlHttpClient();
  explicit CurlHttpClient(Options options);
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  void send(HttpRequest request, HttpCompletion completion) override;

  /// Ends every pending request with no answer and stops the loop thread; later requests end at
  /// once with no answer. Any thread; safe to call more than once.
  void shutdown();

  /// Initialises curl and its TLS library once per process; every constructor calls it.
  static void globalInit();

  /// Connections this client has opened so far (for the benchmark and tests).
  std::size_t connectionsOpened() const;

private:
  class Loop;
  std::unique_ptr<Loop> loop_;
};

} // namespace donivera::platform
