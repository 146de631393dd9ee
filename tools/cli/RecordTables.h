// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Table.h"
#include "donivera/model/Campaign.h"
#include "donivera/model/DonationResponse.h"
#include "donivera/model/ErrorBody.h"
#include "donivera/model/NGO.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace donivera::cli {

/// The tables an integrator reads: what identifies each record and the figures worth checking.
/// Sums read as money ("5.00 EUR"), by the record's currency.
class RecordTables {
public:
  static Table ngos(const std::vector<std::shared_ptr<NGO>>& ngos);
  static Table campaigns(const std::vector<std::shared_ptr<Campaign>>& campaigns);
  /// One campaign, a field per line.
  static Table campaign(const Campaign& campaign);
  /// A donation answer, a field per line.
  static Table donation(const DonationResponse& donation);
  /// What a reader should give for a field the server complains about (an option, say).
  using FieldName = std::function<std::string(const std::string& field)>;

  /// The error lines for standard error: status, type and message, request id, field complaints
  /// (each named by `fieldName` when given); with `colour`, the first line in bold red.
  static std::string error(const ErrorBody& error, const std::string& requestName,
                           const FieldName& fieldName = {}, bool colour = false);

  /// "education, health"; "-" for none.
  static std::string categories(const Campaign& campaign);
  /// A Unix time in seconds as a UTC date ("2026-03-01"); "-" for 0.
  static std::string date(std::int64_t seconds);
};

} // namespace donivera::cli
