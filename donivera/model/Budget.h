// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>

namespace donivera {

/// A campaign budget. Part of the public model for hosts; the library never fills one.
///
/// @par Thread safety
/// A plain record: any thread may read it; writers need the host's own synchronisation.
class Budget {
public:
  std::int64_t funding = 0;
  std::int64_t others = 0;
  std::int64_t transport = 0;
  std::int64_t materials = 0;
  std::int64_t providers = 0;
  /// A platform integer, unlike its neighbours.
  std::ptrdiff_t team = 0;
  std::int64_t initial_funding = 0;
  std::int64_t other_donations = 0;
  std::int64_t donations_in_ecommerce = 0;
  std::int64_t amount_in_ecommerce = 0;
};

} // namespace donivera
