// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>

namespace donivera::cli {

/// The files a user names on the command line (a donor record, a key file) are small: anything
/// else is refused before it is read, so that /dev/zero cannot fill memory and a FIFO cannot
/// hold the run forever.
class SmallFile {
public:
  /// The most a donor record or a key file may hold.
  static constexpr std::size_t kLimit = 64 * 1024;

  /// Why `path` cannot be used, judged from its kind and size without opening it; empty when
  /// it is a regular file of at most `limit` bytes.
  static std::string problem(const std::string& path, std::size_t limit = kLimit);

  /// The bytes of `path`, or of standard input when `path` is "-" and `standardInput` is set.
  /// Throws UsageError with the reason ("is not a regular file", "is larger than 64 KiB", ...).
  static std::string read(const std::string& path, bool standardInput = false,
                          std::size_t limit = kLimit);
};

} // namespace donivera::cli
