// SPDX-License-Identifier: Apache-2.0
#include <cstdlib>
#include <mutex>

#include "donivera/platform/internal/HttpClient.h"
#include "donivera/platform/curl/internal/CurlHttpClient.h"
#include "donivera/core/Settings.h"

namespace donivera::platform {
namespace {

// What requests get once the process has begun to exit: no answer, at once.
class ExitingClient : public HttpClient {
public:
  HttpOutcome perform(HttpRequest) override {
    return HttpOutcome{std::nullopt, "the process is exiting", HttpFailure::shutDown, false};
  }
};

struct Shared {
  std::mutex mutex;
  std::shared_ptr<HttpClient> replacement;
  std::shared_ptr<CurlHttpClient> builtin;
  bool exiting = false;
};

// Never destroyed: a client torn down by static destructors while other threads still send is
// the classic crash at exit.
Shared& shared() {
  static auto* instance = new Shared;
  return *instance;
}

void stopAtExit() {
  std::shared_ptr<CurlHttpClient> builtin;
  {
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    s.exiting = true;
    builtin = s.builtin;
  }
  // Exchanges in flight end with no answer at once instead of running out their time-out.
  if (builtin) {
    builtin->shutdown();
  }
}

// At load time rather than on the first request: TLS set-up racing with exit() on another thread
// crashed in OpenSSL. Registered after curl (and so OpenSSL) registered its own exit handlers, so
// ours runs first.
const bool initialised = [] {
  CurlHttpClient::globalInit();
  std::atexit(stopAtExit);
  return true;
}();

} // namespace

std::shared_ptr<HttpClient> sharedHttpClient() {
  (void)initialised;
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  if (s.replacement) {
    return s.replacement;
  }
  if (s.exiting) {
    return std::make_shared<ExitingClient>();
  }
  if (!s.builtin) {
    CurlHttpClient::Options options;
    options.maxHostConnections = [] { return Settings::maxHostConnections(); };
    s.builtin = std::make_shared<CurlHttpClient>(std::move(options));
  }
  return s.builtin;
}

std::shared_ptr<HttpClient> replaceSharedHttpClient(std::shared_ptr<HttpClient> client) {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  auto previous = std::move(s.replacement);
  s.replacement = std::move(client);
  return previous;
}

} // namespace donivera::platform
