// SPDX-License-Identifier: Apache-2.0
#include "donivera/model/DonationResponse.h"

#include "donivera/model/internal/DeepCopy.h"

#include <utility>

namespace donivera {

// Gives a copied response its own campaign_counters through deepCopy. Assignment makes the full
// copy first and then moves its members in, so an allocation that fails throws before this record
// has changed.
DonationResponse::DonationResponse(const DonationResponse& other)
    : id(other.id), currency(other.currency), order_code(other.order_code),
      campaign_counters(internal::deepCopy(other.campaign_counters)), amount(other.amount) {}

DonationResponse& DonationResponse::operator=(const DonationResponse& other) {
  if (this != &other) {
    DonationResponse copy(other);
    id = std::move(copy.id);
    currency = std::move(copy.currency);
    order_code = std::move(copy.order_code);
    campaign_counters = std::move(copy.campaign_counters);
    amount = copy.amount;
  }
  return *this;
}

} // namespace donivera
