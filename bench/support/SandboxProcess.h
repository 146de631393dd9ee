// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace donivera::bench {

/// donivera-sandbox as a child process, so that its threads and memory stay out of a benchmark's
/// figures. Stopped with SIGTERM when the object goes; its CA file is removed with it.
class SandboxProcess {
public:
  SandboxProcess() = default;
  ~SandboxProcess();
  SandboxProcess(const SandboxProcess&) = delete;
  SandboxProcess& operator=(const SandboxProcess&) = delete;

  /// Starts `exe` with `args` (and its own --ca-out) and waits for "ready". Returns the port it
  /// listens on, or 0 when it is not there or did not start.
  int start(const std::string& exe, const std::vector<std::string>& args);

  /// start(), then points the library's sandbox mode at it with the sandbox's key. Returns
  /// "127.0.0.1:PORT", or "" after saying on standard error that `program` could not start it.
  std::string startForLibrary(const char* program, const std::string& exe,
                              const std::vector<std::string>& args);

  const std::string& caFile() const { return caFile_; }

private:
  pid_t pid_ = 0;
  std::string caFile_;
};

} // namespace donivera::bench
