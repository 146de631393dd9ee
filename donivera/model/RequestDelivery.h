// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace donivera {

/// What is known of whether the server received a request.
enum class RequestDelivery {
  /// The server answered (whatever the status).
  answered,
  /// No answer, and not a byte of the request left this process: the server never saw it, so
  /// sending it again cannot register anything twice.
  notSent,
  /// The request went out and no answer came: the server may have carried it out.
  unanswered,
};

} // namespace donivera
