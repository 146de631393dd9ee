// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>

namespace donivera {

/// The error document of one failed exchange: the HTTP status (408 when no answer came) and the
/// answer text, which goes in whole and is not parsed here.
///
/// @par Thread safety
/// A plain record; not shared between threads by the library.
class HttpJsonError {
public:
  /// `error_code` set, `body` empty.
  explicit HttpJsonError(std::ptrdiff_t errorCode);
  virtual ~HttpJsonError();

  /// Exactly {"error_code": <decimal>, "body": <body as a JSON string>}, in the same text format
  /// as the request bodies. The body is carried unchanged (no list replacements).
  virtual std::string toJson() const;

  /// The HTTP status, or 408 when no answer came.
  std::ptrdiff_t error_code;
  /// The answer text as received (empty when there was none).
  std::string body;
};

} // namespace donivera
