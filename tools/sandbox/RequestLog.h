// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace donivera::sandbox {

/// The request log on standard error: one whole line per request, even from parallel workers.
class RequestLog {
public:
  /// Writes "METHOD PATH STATUS MSms ID". The path alone, never the query: the confirmation
  /// page's query carries the donor's data.
  static void line(const std::string& method, const std::string& path, int status, double ms,
                   const std::string& requestId);
  /// Writes "donivera-sandbox: TEXT".
  static void note(const std::string& text);
};

} // namespace donivera::sandbox
