// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

namespace donivera::bench {

/// A number from /proc/self/status ("Threads:", "VmRSS:" in KiB...), 0 when absent.
long processStatusField(const char* name);

/// The same from the status of process `pid`.
long processStatusField(const char* name, pid_t pid);

/// The file descriptors this process holds open; `sockets`, when given, gets how many of them are
/// sockets.
long openFileDescriptors(long* sockets = nullptr);

/// Bytes the allocator has handed out and not had back, over all its arenas.
long allocatedBytes();

/// The resident memory, in KiB, of every process below this one (children, theirs and so on).
long descendantsRssKb();

} // namespace donivera::bench
