// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace donivera::bench {

/// Calls the sandbox's admin routes (faults, the request journal) over one kept-alive HTTPS
/// connection of its own, outside the library. One thread at a time.
class SandboxAdmin {
public:
  SandboxAdmin(std::string host, std::string caFile);
  ~SandboxAdmin();
  SandboxAdmin(const SandboxAdmin&) = delete;
  SandboxAdmin& operator=(const SandboxAdmin&) = delete;

  /// The answer's status (0 when there was none); its body goes to `body`.
  long get(const std::string& path, std::string& body);
  long post(const std::string& path, const std::string& json, std::string& body);

private:
  long perform(const std::string& path, std::string& body);

  std::string host_;
  std::string caFile_;
  void* easy_;
};

} // namespace donivera::bench
