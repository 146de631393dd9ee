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
  // A sink takes a line as one text: pieces are joined here, in storage kept between lines so
  // that a long line costs a copy, not an allocation.
  std::string joined;
};

// Lines this long give their joining storage back afterwards rather than hold it for good.
constexpr std::size_t kKeptJoinBytes = std::size_t{64} << 10;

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
  writeDiagnosticLine({line});
}

void writeDiagnosticLine(std::initializer_list<std::string_view> pieces) {
  auto& c = console();
  std::lock_guard lock(c.mutex);
  if (c.sink) {
    if (pieces.size() == 1) {
      c.sink(*pieces.begin());
      return;
    }
    c.joined.clear();
    for (const auto piece : pieces) {
      c.joined.append(piece);
    }
    c.sink(c.joined);
    if (c.joined.capacity() > kKeptJoinBytes) {
      std::string().swap(c.joined);
    }
    return;
  }
  // Through stdio so that the order holds against the host's own printf/std::cout output; the
  // stream's lock keeps the pieces of one line together against the host's writes too.
  flockfile(stdout);
  for (const auto piece : pieces) {
    std::fwrite(piece.data(), 1, piece.size(), stdout);
  }
  std::fputc('\n', stdout);
  std::fflush(stdout);
  funlockfile(stdout);
}

void writeFailureLine(std::initializer_list<std::string_view> failure,
                      const std::exception* thrown) {
  std::string line;
  for (const auto piece : failure) {
    line.append(piece);
  }
  if (thrown != nullptr) {
    line.append(": ").append(thrown->what());
  } else {
    line.append(" with an unknown exception");
  }
  writeDiagnosticLine(line);
}

} // namespace donivera
