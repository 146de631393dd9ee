// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/model/Campaign.h"
#include "donivera/model/DonationResponse.h"
#include "donivera/model/ErrorBody.h"
#include "donivera/model/NGO.h"

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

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

  /// Writes `json` indented, with bytes that are not UTF-8 replaced and every character that
  /// could steer a terminal escaped (Terminal::inertJson), and a line break.
  static void print(std::ostream& out, const Json& json);

  /// Writes what print() writes for the array of `count` records made by `record`, or for
  /// {"items": that array, "total": total} when a total is given, one record at a time: a long
  /// list is never held whole as a document and its text.
  static void printList(std::ostream& out, std::size_t count,
                        const std::function<Json(std::size_t)>& record,
                        std::optional<std::ptrdiff_t> total = std::nullopt);
};

} // namespace donivera::cli
