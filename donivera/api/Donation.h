// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>

namespace donivera {

/// A donation the host registers with `DonorAPI::addDonation`. The field names are the JSON keys
/// the server receives, in this order; nothing is validated or trimmed on the way.
///
/// @par Thread safety
/// A plain record: fill it on one thread, then hand it over; it is only read after that.
class Donation {
public:
  /// All fields empty, amount 0.
  Donation();
  /// Stores the four values unchanged.
  Donation(std::string campaignId, std::string currency, std::string orderCode,
           std::int64_t amount);
  virtual ~Donation();

  /// The campaign the donation goes to.
  std::string campaign_id;
  /// The currency code, such as "EUR".
  std::string currency;
  /// The host's own reference for the order the donation belongs to.
  std::string order_code;
  /// A whole number in the unit the host and the server agree on (the currency's smallest unit
  /// on the sandbox); sent as given, never scaled.
  std::int64_t amount = 0;
};

} // namespace donivera
