// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "donivera/platform/internal/HttpClient.h"

namespace donivera::platform {

/// HttpClient over libcurl that runs each exchange on the calling thread, with no hand-over to a
/// thread of its own. It keeps a few easy handles per host, each with one kept-alive connection,
/// and lends one to each request, so answers from one host reuse connections across requests and
/// threads; name lookups are shared by every handle, and each handle resumes its own TLS session.
///
/// Only https addresses are used; peer and host verification are always on. Only a GET reuses a
/// kept-alive connection; a GET that dies on one the server has closed goes once more, on a new
/// connection. Every other method goes on a connection that carried no earlier request, so it
/// reaches the server at most once; that connection takes the place of its handle's kept one, so
/// a host never has more connections than the cap.
///
/// @par Thread safety
/// `perform` may be called from any thread at once. `shutdown` and the destructor cut every
/// exchange still running, which then ends with no answer, and wait until they have returned.
class CurlHttpClient : public HttpClient {
public:
  struct Options {
    /// Exchanges at once with one host (at least 1), each on its own connection; more requests
    /// wait for a free one, within their time-out. Read at each request, so that a setting
    /// changed at run time holds from the next request on; above a lowered cap, idle connections
    /// close at the next request to their host and busy ones as they end.
    std::function<std::size_t()> maxHostConnections = [] { return std::size_t{16}; };
    /// A longer answer body ends the request with no answer, so a broken or hostile server
    /// cannot exhaust the host's memory.
    std::size_t maxAnswerBytes = std::size_t{64} << 20;
  };

  CurlHttpClient();
  explicit CurlHttpClient(Options options);
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  HttpOutcome perform(HttpRequest request) override;

  /// Ends every running exchange with no answer and waits until they have returned; later
  /// requests end at once with no answer. Any thread; safe to call more than once.
  void shutdown();

  /// Initialises curl and its TLS library once per process; every constructor calls it.
  static void globalInit();

  /// Connections this client has opened so far (for the benchmark and tests).
  std::size_t connectionsOpened() const;

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace donivera::platform
