// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <unordered_map>

namespace donivera {

/// One image attached to an NGO or a campaign.
///
/// @par Thread safety
/// A plain record: any thread may read it; writers need the host's own synchronisation.
class Media {
public:
  /// The name under which the server lists the item.
  std::string id;
  /// Version name to location; "original" is the main image.
  std::unordered_map<std::string, std::string> logos;
};

} // namespace donivera
