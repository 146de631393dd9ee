// SPDX-License-Identifier: Apache-2.0
#include "donivera/model/CampaignCategories.h"
#include "donivera/model/CampaignStatus.h"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>

namespace donivera {
namespace {

// Checks the text conversions and hashes of the two campaign enumerations. The round-trip tests
// walk a hand-written list in declaration order with a running position, which ties each hash to
// the member's place in the enum. The remaining tests feed near-miss texts to the parsers and put
// members into a hashed set.
TEST(CampaignCategories, EveryMemberRoundTripsThroughItsText) {
  const CampaignCategories all[] = {CampaignCategories::water_and_energy,
                                    CampaignCategories::human_rights,
                                    CampaignCategories::education,
                                    CampaignCategories::emergency,
                                    CampaignCategories::hunger_and_food_security,
                                    CampaignCategories::environment,
                                    CampaignCategories::habitat_and_poverty,
                                    CampaignCategories::health};
  std::size_t position = 0;
  for (const auto member : all) {
    EXPECT_EQ(campaignCategoriesFromText(toText(member)), member) << toText(member);
    EXPECT_EQ(std::hash<CampaignCategories>{}(member), position++);
  }
  // The round trip would still pass if two names in the table changed places, since both
  // directions would agree. Literal texts catch that for the members they name.
  EXPECT_EQ(toText(CampaignCategories::water_and_energy), "water_and_energy");
  EXPECT_EQ(campaignCategoriesFromText("hunger_and_food_security"),
            CampaignCategories::hunger_and_food_security);
  EXPECT_EQ(std::hash<CampaignCategories>{}(CampaignCategories::health), 7U);
}

TEST(CampaignStatus, EveryMemberRoundTripsThroughItsText) {
  const CampaignStatus all[] = {CampaignStatus::active, CampaignStatus::ready,
                                CampaignStatus::suspended, CampaignStatus::cancelled,
                                CampaignStatus::funded};
  std::size_t position = 0;
  for (const auto member : all) {
    EXPECT_EQ(campaignStatusFromText(toText(member)), member) << toText(member);
    EXPECT_EQ(std::hash<CampaignStatus>{}(member), position++);
  }
  EXPECT_EQ(campaignStatusFromText("funded"), CampaignStatus::funded);
}

TEST(CampaignEnumerations, OnlyTheExactWholeTextNamesAMember) {
  // These differ from a member's text by case, by a space at one end or by missing letters, or
  // match nothing at all.
  for (const char* text : {"Funded", "FUNDED", "funded ", " funded", "fund", "", "unknown"}) {
    EXPECT_FALSE(campaignStatusFromText(text).has_value()) << '"' << text << '"';
  }
  for (const char* text : {"health ", "Health", "water_and", "", "educationx"}) {
    EXPECT_FALSE(campaignCategoriesFromText(text).has_value()) << '"' << text << '"';
  }
  // The explicit length of 7 keeps the zero byte after the six letters in the view. Built from the
  // pointer alone, the view would stop before it and equal "health".
  EXPECT_FALSE(campaignCategoriesFromText(std::string_view("health\0", 7)).has_value());
  // The cast itself is well defined, as a scoped enum has int beneath it by default; 99 lies past
  // the five members.
  EXPECT_EQ(toText(static_cast<CampaignStatus>(99)), "") << "no member, no text";
}

TEST(CampaignEnumerations, MembersServeAsKeysOfHashedContainers) {
  std::unordered_set<CampaignCategories> categories = {
      CampaignCategories::health, CampaignCategories::health, CampaignCategories::education};
  // health is listed twice, so three entries leave two.
  EXPECT_EQ(categories.size(), 2U);
  EXPECT_EQ(categories.count(CampaignCategories::health), 1U);
  EXPECT_EQ(categories.count(CampaignCategories::emergency), 0U);
}

} // namespace
} // namespace donivera
