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
  /// A deep copy, with its own campaign counters.
  DonationResponse(const DonationResponse& other);
  /// Deep copy assignment, as the copy constructor.
  DonationResponse& operator=(const DonationResponse& other);
  ~DonationResponse() = default;

  /// The donation's identifier: keep it to cancel the donation or ask for its certificate.
  std::string id;
  /// The currency code of the amount.
  std::string currency;
  /// The order code the donation was registered with.
  std::string order_code;
  /// The campaign's figures after the change.
  std::shared_ptr<CampaignCounters> campaign_counters = std::make_shared<CampaignCounters>();
  /// The amount, as registered.
  std::int64_t amount = 0;
};

} // namespace donivera
