// SPDX-License-Identifier: Apache-2.0
#include "donivera/model/CampaignCategories.h"

#include "donivera/model/internal/EnumText.h"

#include <array>

namespace donivera {
namespace {

// Translates between CampaignCategories members and their texts, with one table for both
// directions. The table follows the enum's order, so entry 4 belongs to hunger_and_food_security,
// and adding or moving a member needs the same change here.
constexpr std::array<std::string_view, 8> kNames = {
    "water_and_energy",         "human_rights", "education",           "emergency",
    "hunger_and_food_security", "environment",  "habitat_and_poverty", "health"};

} // namespace

std::optional<CampaignCategories> campaignCategoriesFromText(std::string_view text) noexcept {
  return internal::enumFromText<CampaignCategories>(kNames, text);
}

std::string_view toText(CampaignCategories category) noexcept {
  return internal::enumToText(kNames, category);
}

} // namespace donivera
