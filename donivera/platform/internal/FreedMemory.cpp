// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/internal/FreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace donivera::platform {

void returnFreedMemory() {
#if defined(__GLIBC__)
  // Trims every arena, not only the calling thread's, and releases free pages inside them too.
  malloc_trim(0);
#endif
}

} // namespace donivera::platform
