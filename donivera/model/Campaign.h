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
  Campaign(const Campaign& other);
  Campaign& operator=(const Campaign& other);
  ~Campaign() = default;

  std::string id;
  std::string alias;
  /// The `id` of the NGO that runs the campaign.
  std::string ngo_id;
  std::string currency;
  std::shared_ptr<Location> location = std::make_shared<Location>();
  std::vector<CampaignCategories> categories;
  /// Absent when the server sent no status, or one we do not know.
  std::optional<CampaignStatus> status;
  std::shared_ptr<CollectionObjective> collection_objective =
      std::make_shared<CollectionObjective>();
  std::shared_ptr<Beneficiaries> beneficiaries = std::make_shared<Beneficiaries>();
  std::int64_t starting_date = 0;
  std::int64_t ending_date = 0;
  std::vector<std::string> languages;
  std::shared_ptr<Counters> counters = std::make_shared<Counters>();
  std::shared_ptr<CampaignInfo> texts = std::make_shared<CampaignInfo>();
  std::vector<std::shared_ptr<Media>> mediaList;
  /// Version name to location; "original" is the main logo.
  std::unordered_map<std::string, std::string> logos;
};

} // namespace donivera
