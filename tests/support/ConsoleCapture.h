// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/core/Diagnostics.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace donivera::testing {

/// Keeps the library's console lines for the test to read while it lives; standard output again
/// afterwards.
class ConsoleCapture {
public:
  ConsoleCapture() {
    setDiagnosticsSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~ConsoleCapture() { setDiagnosticsSink(nullptr); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  /// Forgets the lines kept so far.
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  std::vector<std::string> linesStartingWith(std::string_view prefix) const {
    std::vector<std::string> found;
    for (auto& line : lines()) {
      if (line.rfind(prefix, 0) == 0) {
        found.push_back(std::move(line));
      }
    }
    return found;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

} // namespace donivera::testing
