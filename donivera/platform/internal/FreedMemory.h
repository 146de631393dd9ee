// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>

namespace donivera::platform {

/// Answers at least this long are "large": once one has been handled, its freed buffers are
/// handed back to the system.
constexpr std::size_t kLargeAnswerBytes = std::size_t{1} << 20;

/// Hands memory the process has freed back to the system where the allocator keeps it for reuse.
/// The allocator keeps what a background thread freed in that thread's own heap, so a few large
/// answers on many threads would otherwise stay resident for the life of the process. Costs a
/// walk over the heaps: call it after large answers only. Any thread.
void returnFreedMemory();

} // namespace donivera::platform
