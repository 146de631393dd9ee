// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/Donation.h"

#include <utility>

namespace donivera {

// Builds a donation record, either empty with amount 0 or by moving the four given values into its
// fields without checking them.
Donation::Donation() = default;

Donation::Donation(std::string campaignId, std::string currency, std::string orderCode,
                   std::int64_t amount)
    : campaign_id(std::move(campaignId)), currency(std::move(currency)),
      order_code(std::move(orderCode)), amount(amount) {}

Donation::~Donation() = default;

} // namespace donivera
