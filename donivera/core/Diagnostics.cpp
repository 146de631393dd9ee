// SPDX-License-Identifier: Apache-2.0
#include "donivera/core/Diagnostics.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace donivera {
namespace {

struct Console {
  std::mutex mutex;
  DiagnosticsSink sink;
};

Console& console() {
  // Never destroyed: background requests may still read it while the process exits.
  static auto* instance = new Console;
  return *instance;
}

} // namespace

void setDiagnosticsSink(DiagnosticsSink sink) {
  auto& c = console();
  std::lock_guard lock(c.mutex);
  c.sink = std::move(sink);
}

void writeDiagnosticLine(std::string_view line) {
  auto& c = console();
  std::lock_guard lock(c.mutex);
  if (c.sink) {
    c.sink(line);
    return;
  }
  // Through stdio so that the order holds against the host's own printf/std::cout output.
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line).push_back('\n');
  std::fwrite(whole.data(), 1, whole.size(), stdout);
  std::fflush(stdout);
}

} // namespace donivera
