// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/internal/HttpClient.h"

namespace donivera::platform {

// Gives back string literals, so the pointer stays valid for the whole process and the caller
// frees nothing.
const char* describe(HttpFailure reason) noexcept {
  switch (reason) {
  case HttpFailure::none:
    return "answered";
  case HttpFailure::refused:
    return "connection refused";
  case HttpFailure::nameNotResolved:
    return "name not resolved";
  case HttpFailure::untrustedCertificate:
    return "certificate not trusted";
  case HttpFailure::caFileUnusable:
    return "CA file missing or without a certificate";
  case HttpFailure::secureChannelFailed:
    return "TLS handshake failed";
  case HttpFailure::timedOut:
    return "time-out";
  case HttpFailure::noConnectionFree:
    return "no connection free within the time-out";
  case HttpFailure::connectionLost:
    return "connection lost before the answer";
  case HttpFailure::answerTooLarge:
    return "answer too large";
  case HttpFailure::unusableRequest:
    return "request cannot be sent";
  case HttpFailure::shutDown:
    return "client shut down";
  // There is no `default`, so a compiler can warn when a new reason lacks its text. `other`, and a
  // value outside the enumeration, leave the switch and read "no answer"; the detail is then in
  // the outcome's `failure`.
  case HttpFailure::other:
    break;
  }
  return "no answer";
}

} // namespace donivera::platform
