// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>

namespace donivera::cli {

/// What the CLI needs to know about where its output goes.
class Terminal {
public:
  /// True when the file descriptor is a terminal.
  static bool isTerminal(int fd);

  /// The width to cut tables to: the terminal's columns when standard output is one, else
  /// $COLUMNS when set, else none (piped output keeps whole lines).
  static std::optional<std::size_t> outputWidth();
};

} // namespace donivera::cli
