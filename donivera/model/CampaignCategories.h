// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace donivera {

/// The cause a campaign serves. Each member's text is its own name.
enum class CampaignCategories {
  water_and_energy,
  human_rights,
  education,
  emergency,
  hunger_and_food_security,
  environment,
  habitat_and_poverty,
  health,
};

/// The member whose text is exactly `text` (case-sensitive, whole text), or nullopt.
/// Any thread may call it.
std::optional<CampaignCategories> campaignCategoriesFromText(std::string_view text) noexcept;

/// The member's text ("water_and_energy"); empty for a value that is no member.
/// Any thread may call it.
std::string_view toText(CampaignCategories category) noexcept;

} // namespace donivera

/// A member hashes to its position in member order (water_and_energy 0, health 7).
template <> struct std::hash<donivera::CampaignCategories> {
  std::size_t operator()(donivera::CampaignCategories category) const noexcept {
    return static_cast<std::size_t>(category);
  }
};
