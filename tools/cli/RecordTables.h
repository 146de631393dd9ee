// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Table.h"
#include "donivera/model/ErrorBody.h"
#include "donivera/model/Campaign.h"
#include "donivera/model/DonationResponse.h"
#include "donivera/model/NGO.h"

#include <memory>
#include <string>
#include <vector>

namespace donivera::cli {

/// The tables an integrator reads: what identifies each record and the figures worth checking.
/// Money figures are shown as the API sends them, in its smallest currency unit.
class RecordTables {
public:
  static Table ngos(const std::vector<std::shared_ptr<NGO>>& ngos);
  static Table campaigns(const std::vector<std::shared_ptr<Campaign>>& campaigns);
  /// One campaign, a field per line.
  static Table campaign(const Campaign& campaign);
  /// A donation answer, a field per line.
  static Table donation(const DonationResponse& donation);
  /// The error lines for standard error: status, type and message, request id, field complaints.
  static std::string error(const ErrorBody& error, const std::string& requestName);

  /// "education, health"; "-" for none.
  static std::string categories(const Campaign& campaign);
  /// A Unix time in seconds as a UTC date ("2026-03-01"); "-" for 0.
  static std::string date(std::int64_t seconds);
  /// A sum without a needless fraction: 623950 or 12.5.
  static std::string amount(double value);
};

} // namespace donivera::cli
