// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace donivera {

/// Where a campaign stands. Each member's text is its own name.
enum class CampaignStatus {
  active,
  ready,
  suspended,
  cancelled,
  funded,
};

/// The member whose text is exactly `text` (case-sensitive, whole text), or nullopt.
/// Any thread may call it.
std::optional<CampaignStatus> campaignStatusFromText(std::string_view text) noexcept;

/// The member's text ("active"); empty for a value that is no member.
/// Any thread may call it.
std::string_view toText(CampaignStatus status) noexcept;

} // namespace donivera

/// A member hashes to its position in member order (active 0, funded 4).
template <> struct std::hash<donivera::CampaignStatus> {
  std::size_t operator()(donivera::CampaignStatus status) const noexcept {
    return static_cast<std::size_t>(status);
  }
};
