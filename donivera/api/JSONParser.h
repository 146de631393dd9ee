// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/api/Donation.h"
#include "donivera/api/DonorInfo.h"

#include <string>

namespace donivera {

/// Writes the request records as the JSON text the server receives: one member per field, named
/// like the field, in declaration order, `": "` after each name and `", "` between members, texts
/// as JSON strings (quote, backslash and control characters escaped, UTF-8 unchanged), integers
/// in plain decimal. Afterwards every "{[" becomes "[" and then every "]}" becomes "]", anywhere
/// in the text: the server has always received the text that way.
///
/// @par Thread safety
/// Holds no state; one instance may be used from any number of threads at once.
class JSONParser {
public:
  JSONParser();
  virtual ~JSONParser();

  /// {"campaign_id": "c1", "currency": "EUR", "order_code": "o-1", "amount": 500}
  virtual std::string toJson(const Donation& object) const;
  /// The seventeen members of DonorInfo in declaration order.
  virtual std::string toJson(const DonorInfo& object) const;

  /// The same members, one per line indented by two spaces, `" : "` after each name, then the
  /// same two replacements. Meant for reading, not for sending.
  virtual std::string toJsonPretty(const Donation& object) const;
  /// The DonorInfo the same way.
  virtual std::string toJsonPretty(const DonorInfo& object) const;
};

} // namespace donivera
