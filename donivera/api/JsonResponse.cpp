// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/JsonResponse.h"

#include <utility>

namespace donivera {

// Holds the outcome of one exchange, its request type, body, status and delivery, behind plain
// setters and getters that neither check values nor lock.
JsonResponse::JsonResponse(RequestType reqId, std::string body)
    : requestId(reqId), jsonBody(std::move(body)) {}
JsonResponse::JsonResponse(RequestType reqId) : requestId(reqId), jsonBody(EMPTY_BODY) {}
JsonResponse::~JsonResponse() = default;

void JsonResponse::setType(RequestType type) {
  requestId = type;
}
void JsonResponse::setBody(std::string body) {
  jsonBody = std::move(body);
}
// Returns a reference to the stored text, not a copy: a later setBody changes what it shows, and
// it must not outlive the response.
const std::string& JsonResponse::getBody() const {
  return jsonBody;
}
RequestType JsonResponse::getType() const {
  return requestId;
}
std::ptrdiff_t JsonResponse::getStatus() const {
  return status;
}
void JsonResponse::setStatus(std::ptrdiff_t value) {
  status = value;
}
RequestDelivery JsonResponse::getDelivery() const {
  return delivery_;
}
void JsonResponse::setDelivery(RequestDelivery delivery) {
  delivery_ = delivery;
}

} // namespace donivera
