// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/model/CampaignCounters.h"

#include <cstdint>
#include <memory>
#include <string>

namespace donivera {

/// The server's answer to adding or cancelling a donation.
///
/// Records are held by `std::shared_ptr`. The nested `campaign_counters` is created with the
/// record and never null; a copy of the record gets its own copy of it.
///
/// @par Thread safety
/// A plain record: any thread may read it; writers need the host's own synchronisation.
class DonationResponse {
public:
  DonationResponse() = default;
  DonationResponse(const DonationResponse& other);
  DonationResponse& operator=(const DonationResponse& other);
  ~DonationResponse() = default;

  std::string id;
  std::string currency;
  std::string order_code;
  std::shared_ptr<CampaignCounters> campaign_counters = std::make_shared<CampaignCounters>();
  std::int64_t amount = 0;
};

} // namespace donivera
