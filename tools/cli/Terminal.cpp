// SPDX-License-Identifier: Apache-2.0
#include "Terminal.h"

#include <cstdlib>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace donivera::cli {

// Finds the output width by asking the terminal first and the environment second; the terminal
// check decides whether the size query is made at all.
bool Terminal::isTerminal(int fd) {
  return isatty(fd) == 1;
}

std::optional<std::size_t> Terminal::outputWidth() {
  winsize size{};
  if (isTerminal(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
      size.ws_col > 0) {
    return size.ws_col;
  }
  if (const char* columns = std::getenv("COLUMNS"); columns != nullptr) {
    char* end = nullptr;
    unsigned long value = std::strtoul(columns, &end, 10);
    // The text must be read to its end and not be zero: 80 counts, while 80x, 0 and an empty text
    // give no width.
    if (end != columns && *end == '\0' && value > 0) {
      return static_cast<std::size_t>(value);
    }
  }
  return std::nullopt;
}

} // namespace donivera::cli
