// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/api/RequestType.h"
#include "donivera/model/RequestDelivery.h"

#include <cstddef>
#include <string>

namespace donivera {

/// The outcome of one API exchange: the operation it belongs to, one body text and the HTTP status.
///
/// The body is the server's answer text, exactly as received, for status 200 or 201; for any other
/// status an `HttpJsonError` document with that status and the answer text; and when no answer came
/// (time-out, refused connection, TLS failure, unusable address, shutdown) the 408 document: the
/// fixed time-out text with a "message" member that says why. `getStatus()` tells the cases apart
/// without reading the body: the HTTP status, or 0 when no answer came; `getDelivery()` then says
/// whether the request went out.
///
/// @par Thread safety
/// Not synchronised. The transport finishes it before handing it over; after that, one thread at
/// a time may use it.
class JsonResponse {
public:
  /// The body of a response that has no answer stored yet.
  static constexpr const char* EMPTY_BODY = "default_empty_body";

  /// For the operation `reqId`, with `body` stored as given and status 0.
  JsonResponse(RequestType reqId, std::string body);
  /// Body `EMPTY_BODY`, status 0.
  explicit JsonResponse(RequestType reqId);
  virtual ~JsonResponse();

  /// Replaces the operation the response belongs to.
  virtual void setType(RequestType type);
  /// Replaces the body text.
  virtual void setBody(std::string jsonBody);
  /// The body text (see the class comment for what it holds in each case).
  virtual const std::string& getBody() const;
  /// The operation the response belongs to.
  virtual RequestType getType() const;

  /// The HTTP status of the answer, or 0 when no answer came (also before one is stored).
  virtual std::ptrdiff_t getStatus() const;
  /// Replaces the status; 0 means no answer came.
  virtual void setStatus(std::ptrdiff_t status);

  /// `answered` once an answer is stored; without one, whether any byte of the request left.
  virtual RequestDelivery getDelivery() const;
  /// Sets what `getDelivery()` answers.
  virtual void setDelivery(RequestDelivery delivery);

private:
  RequestType requestId;
  std::string jsonBody;
  std::ptrdiff_t status = 0;
  RequestDelivery delivery_ = RequestDelivery::answered;
};

} // namespace donivera
