// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/HttpJsonError.h"

#include <cstdint>

#include "donivera/api/internal/JsonWriter.h"

namespace donivera {

// Pairs an HTTP status with an answer text and writes both as one JSON object, the text escaped
// into a string member, not nested.
HttpJsonError::HttpJsonError(std::ptrdiff_t errorCode) : error_code(errorCode) {}
HttpJsonError::~HttpJsonError() = default;

std::string HttpJsonError::toJson() const {
  return internal::JsonWriter()
      .integer("error_code", static_cast<std::int64_t>(error_code))
      .text("body", body)
      .finish();
}

} // namespace donivera
