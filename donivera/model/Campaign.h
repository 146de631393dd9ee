// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/model/Beneficiaries.h"
#include "donivera/model/CampaignCategories.h"
#include "donivera/model/CampaignInfo.h"
#include "donivera/model/CampaignStatus.h"
#include "donivera/model/CollectionObjective.h"
#include "donivera/model/Counters.h"
#include "donivera/model/Location.h"
#include "donivera/model/Media.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace donivera {

/// One fundraising campaign of an NGO.
///
/// Records are held by `std::shared_ptr`. Every nested record (`location`,
/// `collection_objective`, `beneficiaries`, `counters`, `texts`) is created with the campaign and
/// never null. A copy of a campaign copies its nested records and media items, so two campaigns
/// never share one.
///
/// @par Thread safety
/// A plain record: any thread may read it; writers need the host's own synchronisation.
class Campaign {
public:
  Campaign() = default;
  /// A deep copy: new nested records and media items.
  Campaign(const Campaign& other);
  /// Deep copy assignment, as the copy constructor.
  Campaign& operator=(const Campaign& other);
  ~Campaign() = default;

  /// The campaign's identifier on the server.
  std::string id;
  /// A short readable name, such as "pozos-sahel".
  std::string alias;
  /// The `id` of the NGO that runs the campaign.
  std::string ngo_id;
  /// The currency code of its figures, such as "EUR".
  std::string currency;
  /// Where it takes place.
  std::shared_ptr<Location> location = std::make_shared<Location>();
  /// Its categories, in the server's order; unknown ones are left out.
  std::vector<CampaignCategories> categories;
  /// Absent when the server sent no status, or one we do not know.
  std::optional<CampaignStatus> status;
  /// What it aims to collect.
  std::shared_ptr<CollectionObjective> collection_objective =
      std::make_shared<CollectionObjective>();
  /// Whom it reaches.
  std::shared_ptr<Beneficiaries> beneficiaries = std::make_shared<Beneficiaries>();
  /// When it starts, as the server writes it: Unix time in seconds (1735689600 is
  /// 2025-01-01 00:00 UTC). Not converted; 0 when the answer has none.
  std::int64_t starting_date = 0;
  /// When it ends, in the same unit as `starting_date`.
  std::int64_t ending_date = 0;
  /// The language codes its texts exist in.
  std::vector<std::string> languages;
  /// Its running figures.
  std::shared_ptr<Counters> counters = std::make_shared<Counters>();
  /// Its descriptive texts.
  std::shared_ptr<CampaignInfo> texts = std::make_shared<CampaignInfo>();
  /// Its images, in document order.
  std::vector<std::shared_ptr<Media>> mediaList;
  /// Version name to location; "original" is the main logo.
  std::unordered_map<std::string, std::string> logos;
};

} // namespace donivera
