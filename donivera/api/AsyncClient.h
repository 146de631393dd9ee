// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/api/AsyncResponseProtocol.h"
#include "donivera/api/RequestType.h"
#include "donivera/api/Url.h"

#include <memory>
#include <mutex>
#include <string>

namespace donivera {

/// Runs one API request in the background: `asyncRequest` hands the exchange to the process-wide
/// background queue and returns at once; the worker runs the blocking exchange (RestApi) and gives
/// the response to the delegate.
///
/// The reading requests and CANCEL_DONATION are sent without a body whatever `jsonString` holds;
/// ADD_DONATION and REQUEST_CERTIFICATE send it. The pending work keeps this client, and so its
/// delegate, alive until the answer has been delivered: a caller may drop its own reference right
/// after `asyncRequest`. Every submitted request is delivered exactly once, also when the exchange
/// fails (then with the transport's error document).
///
/// Create it with `std::make_shared`: `asyncRequest` needs the shared ownership to keep itself
/// alive, and throws `std::bad_weak_ptr` without it.
///
/// @par Thread safety
/// Any thread may call any operation. The delegate is read when the answer is ready, so a delegate
/// set after `asyncRequest` receives that answer. `sendResponse` runs on the background thread that
/// ran the exchange, never on the caller's thread.
class AsyncClient : public std::enable_shared_from_this<AsyncClient> {
public:
  /// `delegate_` must not be null.
  explicit AsyncClient(std::shared_ptr<AsyncResponseProtocol> delegate_);
  virtual ~AsyncClient();
  AsyncClient(const AsyncClient&) = delete;
  AsyncClient& operator=(const AsyncClient&) = delete;

  /// The receiver of the response; never null.
  virtual std::shared_ptr<AsyncResponseProtocol> getDelegate() const;
  /// A null delegate is ignored: there is always someone to deliver to.
  virtual void setDelegate(std::shared_ptr<AsyncResponseProtocol> delegate_);

  /// Submits the request and returns before the exchange starts; never blocks.
  virtual void asyncRequest(RequestType requestType, const Url& url, const std::string& jsonString);

private:
  mutable std::mutex delegateMutex_;
  std::shared_ptr<AsyncResponseProtocol> delegate;
};

} // namespace donivera
