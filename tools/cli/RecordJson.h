// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/model/ErrorBody.h"
#include "donivera/model/Campaign.h"
#include "donivera/model/DonationResponse.h"
#include "donivera/model/NGO.h"

#include <nlohmann/json.hpp>

namespace donivera::cli {

/// The records as JSON for `--json`: every field of the record under its own name, in the order
/// the record declares them, so that a script reads what the library delivered.
class RecordJson {
public:
  using Json = nlohmann::ordered_json;

  static Json ngo(const NGO& ngo);
  static Json campaign(const Campaign& campaign);
  static Json donation(const DonationResponse& donation);
  static Json error(const ErrorBody& error, const std::string& requestName);
};

} // namespace donivera::cli
