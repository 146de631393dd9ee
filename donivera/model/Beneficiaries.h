// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>

namespace donivera {

/// How many people a campaign reaches, directly and indirectly.
///
/// @par Thread safety
/// A plain record: any thread may read it; writers need the host's own synchronisation.
class Beneficiaries {
public:
  /// People the campaign helps directly.
  std::ptrdiff_t direct = 0;
  /// People it helps indirectly.
  std::ptrdiff_t indirect = 0;
};

} // namespace donivera
