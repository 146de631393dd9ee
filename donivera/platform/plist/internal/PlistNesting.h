// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string_view>

namespace donivera::platform::internal {

/// How deep and how large a property list may be before libplist is given it. libplist recurses
/// once per level when it parses and frees, and copies a binary object each time it is referred
/// to, so deep or widely shared shapes exhaust the stack or memory long before a size limit
/// notices. A key file is one flat dictionary; these leave room to spare.
inline constexpr std::size_t kMaxPlistDepth = 16;
inline constexpr std::size_t kMaxPlistNodes = 65536;

/// Whether `bytes` (XML or binary) stays within both bounds, judged by a scan of our own that
/// never recurses. Input the scan cannot follow counts as outside: libplist would refuse it too.
bool plistNestingWithinBounds(std::string_view bytes);

/// Whether a key of the root dictionary of binary `bytes` holds a NUL (or cannot be read): libplist
/// aborts on an assertion when it hands such a key back.
bool binaryRootKeysHoldNul(std::string_view bytes);

} // namespace donivera::platform::internal
