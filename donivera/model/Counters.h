// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace donivera {

/// The running figures of a campaign.
///
/// @par Thread safety
/// A plain record: any thread may read it; writers need the host's own synchronisation.
class Counters {
public:
  /// How many donors have given.
  std::int64_t donors = 0;
  /// What they have given.
  float donated = 0.0F;
};

} // namespace donivera
