// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace donivera {

/// A campaign's figures as the server returns them with a donation.
///
/// @par Thread safety
/// A plain record: any thread may read it; writers need the host's own synchronisation.
class CampaignCounters {
public:
  /// What has been donated so far.
  float total_donated = 0.0F;
  /// What the campaign aims to collect.
  std::int64_t target = 0;
};

} // namespace donivera
