// SPDX-License-Identifier: Apache-2.0
#include "SmallFile.h"

#include "UsageError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace donivera::cli {

namespace {

std::string tooLarge(std::size_t limit) {
  return limit % 1024 == 0 ? "is larger than " + std::to_string(limit / 1024) + " KiB"
                           : "is larger than " + std::to_string(limit) + " bytes";
}

std::string kindProblem(const struct stat& info, std::size_t limit) {
  if (!S_ISREG(info.st_mode)) {
    return S_ISDIR(info.st_mode) ? "is a folder" : "is not a regular file";
  }
  if (static_cast<std::size_t>(info.st_size) > limit) {
    return tooLarge(limit);
  }
  return {};
}

// Reads at most limit + 1 bytes, so that a file that grew after the check is still caught.
std::string readBounded(int fd, std::size_t limit) {
  std::string text;
  char buffer[8192];
  while (text.size() <= limit) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      throw UsageError(std::string("cannot be read: ") + std::strerror(errno));
    }
    if (n == 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  throw UsageError(tooLarge(limit));
}

} // namespace

std::string SmallFile::problem(const std::string& path, std::size_t limit) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? "does not exist"
                           : std::string("cannot be read: ") + std::strerror(errno);
  }
  return kindProblem(info, limit);
}

std::string SmallFile::read(const std::string& path, bool standardInput, std::size_t limit) {
  if (standardInput && path == "-") {
    return readBounded(STDIN_FILENO, limit);
  }
  // Judged before opening: opening a FIFO waits for a writer.
  if (auto why = problem(path, limit); !why.empty()) {
    throw UsageError(why);
  }
  // Non-blocking and checked again on the open file, in case the name changed in between.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    throw UsageError(std::string("cannot be read: ") + std::strerror(errno));
  }
  struct stat info {};
  std::string why = ::fstat(fd, &info) != 0 ? std::string("cannot be read: ") + std::strerror(errno)
                                            : kindProblem(info, limit);
  try {
    if (!why.empty()) {
      throw UsageError(why);
    }
    std::string text = readBounded(fd, limit);
    ::close(fd);
    return text;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

} // namespace donivera::cli
