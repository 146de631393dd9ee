// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <fstream>
#include <string>

namespace donivera::testing {

/// A number from a /proc status file ("VmRSS:", "VmHWM:" in KiB, "Threads:"...), 0 when absent.
inline long statusField(const std::string& file, const std::string& name) {
  std::ifstream in(file);
  std::string key;
  while (in >> key) {
    if (key == name) {
      long value = 0;
      in >> value;
      return value;
    }
    in.ignore(4096, '\n');
  }
  return 0;
}

/// The same from this process's own status.
inline long ownStatusField(const std::string& name) {
  return statusField("/proc/self/status", name);
}

} // namespace donivera::testing
