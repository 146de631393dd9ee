// SPDX-License-Identifier: Apache-2.0
#include "RequestLog.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace donivera::sandbox {

namespace {

// One write per line keeps lines from different workers whole.
void writeWhole(const char* text, int n, std::size_t room) {
  if (n > 0) {
    ssize_t ignored =
        ::write(2, text, std::min<std::size_t>(static_cast<std::size_t>(n), room - 1));
    (void)ignored;
  }
}

// A decoded path may hold a line break; it must not start a line of its own.
std::string printable(const std::string& s, std::size_t most) {
  std::string out = s.substr(0, most);
  std::replace_if(
      out.begin(), out.end(),
      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, '?');
  return out.empty() ? "-" : out;
}

} // namespace

void RequestLog::line(const std::string& method, const std::string& path, int status, double ms,
                      const std::string& requestId) {
  char text[512];
  int n = std::snprintf(text, sizeof text, "%s %s %d %.1fms %s\n", printable(method, 16).c_str(),
                        printable(path, 200).c_str(), status, ms, requestId.c_str());
  writeWhole(text, n, sizeof text);
}

void RequestLog::note(const std::string& text) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, "donivera-sandbox: %s\n", printable(text, 400).c_str());
  writeWhole(buf, n, sizeof buf);
}

} // namespace donivera::sandbox
