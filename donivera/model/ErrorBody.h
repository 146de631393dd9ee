// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/model/ErrorField.h"
#include "donivera/model/RequestDelivery.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace donivera {

/// What a host learns about a failed request: the HTTP status (408 when no answer came) and the
/// server's own message, error type, request identifier and per-field complaints. Texts the
/// server did not send are empty. When no answer came, `message` says why (the library's own
/// words) and `delivery` whether the server may have received the request.
///
/// @par Thread safety
/// A plain record: any thread may read it; writers need the host's own synchronisation. It
/// reaches the host's listener on a background thread.
class ErrorBody {
public:
  /// The HTTP status; 408 when no answer came.
  std::ptrdiff_t code = 0;
  /// The server's error type.
  std::string type;
  /// The server's message.
  std::string message;
  /// From the server's "request-id".
  std::string request_id;
  /// In the order the server wrote them.
  std::vector<std::shared_ptr<ErrorField>> fields;
  /// `answered` unless no answer came; then whether the request went out at all.
  RequestDelivery delivery = RequestDelivery::answered;
};

} // namespace donivera
