// SPDX-License-Identifier: Apache-2.0
#include "ProcessFigures.h"

#include "tests/support/ProcessStatus.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <malloc.h>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>

namespace donivera::bench {

namespace {

using donivera::testing::statusField;

// Gathers process figures from Linux's /proc and from the allocator's own statistics. For the
// memory of descendants it first maps each process to its parent, then follows that map upwards
// from each one to see whether it leads here.
pid_t parentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The command name in brackets may hold spaces and brackets of its own.
  const auto close = line.rfind(')');
  // An unreadable stat file, as when the process has just exited, leaves the line empty and ends
  // here.
  if (close == std::string::npos) {
    return 0;
  }
  char state = 0;
  int ppid = 0;
  std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid);
  return ppid;
}

} // namespace

long processStatusField(const char* name) {
  return statusField("/proc/self/status", name);
}

long processStatusField(const char* name, pid_t pid) {
  return statusField("/proc/" + std::to_string(pid) + "/status", name);
}

long openFileDescriptors(long* sockets) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) {
    return -1;
  }
  long count = 0;
  long socketCount = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    ++count;
    // readlink() adds no terminator, so the buffer is zeroed and its last byte held back.
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) > 0) {
      socketCount += std::string_view(target).rfind("socket:", 0) == 0;
    }
  }
  closedir(dir);
  if (sockets != nullptr) {
    *sockets = socketCount;
  }
  return count - 1; // the directory's own
}

long allocatedBytes() {
  // Blocks that malloc mapped directly are counted apart, in hblkhd.
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>(info.uordblks + info.hblkhd);
}

long descendantsRssKb() {
  std::map<pid_t, pid_t> parents;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      // Names that are not numbers, such as "self", give 0 and are skipped.
      const pid_t pid = std::atoi(e->d_name);
      if (pid > 0) {
        parents[pid] = parentOf(pid);
      }
    }
    closedir(d);
  }
  const pid_t self = getpid();
  long total = 0;
  for (const auto& [pid, ppid] : parents) {
    // Starts at the parent, so this process itself is not counted. If 30's parent is 20 and 20's
    // is this process, both are added; a chain that reaches 1, 0 or an unlisted parent adds
    // nothing.
    for (pid_t p = ppid; p > 1; p = parents.count(p) ? parents[p] : 0) {
      if (p == self) {
        total += processStatusField("VmRSS:", pid);
        break;
      }
    }
  }
  return total;
}

} // namespace donivera::bench
