// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>

namespace donivera {

/// An HTTP status and a body, for hosts that want to pass one around. The library itself neither
/// creates nor reads it.
///
/// @par Thread safety
/// A plain record, not synchronised.
class HttpResponse {
public:
  HttpResponse() = default;
  virtual ~HttpResponse() = default;

  /// The HTTP status.
  std::ptrdiff_t code = 0;
  /// The body text.
  std::string body;
};

} // namespace donivera
