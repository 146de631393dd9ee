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
  /// The funding line.
  std::int64_t funding = 0;
  /// Other costs.
  std::int64_t others = 0;
  /// Transport.
  std::int64_t transport = 0;
  /// Materials.
  std::int64_t materials = 0;
  /// Providers.
  std::int64_t providers = 0;
  /// A platform integer, unlike its neighbours.
  std::ptrdiff_t team = 0;
  /// The funding the campaign started with.
  std::int64_t initial_funding = 0;
  /// Donations from other channels.
  std::int64_t other_donations = 0;
  /// Donations through e-commerce.
  std::int64_t donations_in_ecommerce = 0;
  /// The amount given through e-commerce.
  std::int64_t amount_in_ecommerce = 0;
};

} // namespace donivera
