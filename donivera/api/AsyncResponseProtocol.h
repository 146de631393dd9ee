// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/api/JsonResponse.h"
#include "donivera/api/RequestType.h"

#include <memory>

namespace donivera {

/// Receives the finished response of a request that an AsyncClient ran in the background.
///
/// @par Thread safety
/// `sendResponse` is called on the background thread that ran the exchange, and for several
/// requests on several threads at once: an implementation must protect its own state.
class AsyncResponseProtocol {
public:
  virtual ~AsyncResponseProtocol() = default;

  /// One finished exchange; `requestType` is the type the request was submitted with.
  virtual void sendResponse(std::shared_ptr<JsonResponse> response, RequestType requestType) = 0;
};

} // namespace donivera
