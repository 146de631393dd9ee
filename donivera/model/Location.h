// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace donivera {

/// Where a campaign takes place.
///
/// @par Thread safety
/// A plain record: any thread may read it; writers need the host's own synchronisation.
class Location {
public:
  /// The country code, such as "ES".
  std::string country_code;
  /// The city.
  std::string city_name;
};

} // namespace donivera
