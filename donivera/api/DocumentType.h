// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <functional>

namespace donivera {

/// Kinds of identity document a donor may hold. Kept for hosts that model donor data; no request
/// of the library carries it.
enum class DocumentType { id, taxid, passport, others };

} // namespace donivera

template <> struct std::hash<donivera::DocumentType> {
  std::size_t operator()(donivera::DocumentType type) const noexcept {
    return static_cast<std::size_t>(type);
  }
};
