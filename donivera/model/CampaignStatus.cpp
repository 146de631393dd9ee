// SPDX-License-Identifier: Apache-2.0
#include "donivera/model/CampaignStatus.h"

#include "donivera/model/internal/EnumText.h"

#include <array>

namespace donivera {
namespace {

// Translates between CampaignStatus members and their texts, with one table for both directions.
// The names stand in the enum's order, active at 0 to funded at 4, and must keep to it.
constexpr std::array<std::string_view, 5> kNames = {"active", "ready", "suspended", "cancelled",
                                                    "funded"};

} // namespace

std::optional<CampaignStatus> campaignStatusFromText(std::string_view text) noexcept {
  return internal::enumFromText<CampaignStatus>(kNames, text);
}

std::string_view toText(CampaignStatus status) noexcept {
  return internal::enumToText(kNames, status);
}

} // namespace donivera
