// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>

namespace donivera {

/// How a campaign's collection objective is divided.
///
/// @par Thread safety
/// A plain record: any thread may read it; writers need the host's own synchronisation.
class Distribution {
public:
  /// The share for other costs.
  std::int64_t others = 0;
  /// The share for transport.
  std::int64_t transport = 0;
  /// The share for materials.
  std::int64_t materials = 0;
  /// The share for providers.
  std::int64_t providers = 0;
  /// A platform integer, unlike its neighbours: the server's model has it that way.
  std::ptrdiff_t team = 0;
};

} // namespace donivera
