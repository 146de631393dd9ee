// SPDX-License-Identifier: Apache-2.0
#include "donivera/model/Budget.h"
#include "donivera/model/Campaign.h"
#include "donivera/model/DonationResponse.h"
#include "donivera/model/ImgInfo.h"
#include "donivera/model/NGO.h"

#include <gtest/gtest.h>
#include <memory>

namespace donivera {
namespace {

// Checks the defaults and the copy behaviour of the model records. The copy tests change one side
// afterwards and read the other, or compare pointers, so a nested record shared by mistake would
// show.
TEST(Campaign, StartsWithEveryFieldAtItsDefault) {
  const auto campaign = std::make_shared<Campaign>();
  EXPECT_TRUE(campaign->id.empty() && campaign->alias.empty() && campaign->ngo_id.empty() &&
              campaign->currency.empty());
  EXPECT_FALSE(campaign->status.has_value());
  EXPECT_TRUE(campaign->categories.empty());
  EXPECT_TRUE(campaign->languages.empty());
  EXPECT_TRUE(campaign->mediaList.empty());
  EXPECT_TRUE(campaign->logos.empty());
  EXPECT_EQ(campaign->starting_date, 0);
  EXPECT_EQ(campaign->ending_date, 0);

  // ASSERT rather than EXPECT, because the lines below follow these pointers and must not run if
  // one is null. The objective is tested before its distribution is reached through it.
  ASSERT_TRUE(campaign->location && campaign->collection_objective &&
              campaign->collection_objective->distribution && campaign->beneficiaries &&
              campaign->counters && campaign->texts);
  EXPECT_TRUE(campaign->location->country_code.empty() && campaign->location->city_name.empty());
  EXPECT_EQ(campaign->collection_objective->total, 0);
  const Distribution& d = *campaign->collection_objective->distribution;
  EXPECT_EQ(d.others + d.transport + d.materials + d.providers + d.team, 0);
  EXPECT_EQ(campaign->beneficiaries->direct + campaign->beneficiaries->indirect, 0);
  EXPECT_EQ(campaign->counters->donors, 0);
  EXPECT_EQ(campaign->counters->donated, 0.0F);
  const CampaignInfo& t = *campaign->texts;
  for (const auto* text : {&t.name, &t.name_short, &t.resume, &t.resume_short, &t.activities,
                           &t.objectives, &t.benefits, &t.call_to_action, &t.donivera_url}) {
    EXPECT_TRUE(text->empty());
  }
}

TEST(Campaign, TwoCampaignsNeverShareNestedRecords) {
  Campaign a;
  Campaign b;
  a.location->city_name = "Lima";
  a.collection_objective->distribution->team = 3;
  EXPECT_TRUE(b.location->city_name.empty());
  EXPECT_EQ(b.collection_objective->distribution->team, 0);
  // Fresh records hold equal values, so addresses are compared here, not contents.
  EXPECT_NE(a.texts, b.texts);
  EXPECT_NE(a.counters, b.counters);
  EXPECT_NE(a.beneficiaries, b.beneficiaries);
}

TEST(Campaign, ACopyHasItsOwnNestedRecords) {
  Campaign original;
  original.id = "c1";
  original.status = CampaignStatus::funded;
  original.location->city_name = "Lima";
  original.collection_objective->distribution->materials = 7;
  original.counters->donated = 2.5F;
  original.mediaList.push_back(std::make_shared<Media>());
  original.mediaList[0]->id = "m1";
  original.location = nullptr; // a host may break the promise; a copy restores it

  Campaign copy = original;
  EXPECT_EQ(copy.id, "c1");
  EXPECT_EQ(copy.status, CampaignStatus::funded);
  // The city set above went with the record that was dropped, so the copy is checked for having a
  // location, not for the city.
  ASSERT_NE(copy.location, nullptr);
  EXPECT_EQ(copy.collection_objective->distribution->materials, 7);
  EXPECT_EQ(copy.counters->donated, 2.5F);
  // The distribution lies two levels down: this shows that copying the objective copies its nested
  // record too.
  EXPECT_NE(copy.collection_objective->distribution, original.collection_objective->distribution);
  ASSERT_EQ(copy.mediaList.size(), 1U);
  // Copying just the vector would give the same size and id but also the same pointer.
  EXPECT_NE(copy.mediaList[0], original.mediaList[0]);
  EXPECT_EQ(copy.mediaList[0]->id, "m1");

  Campaign assigned;
  assigned = copy;
  copy.counters->donors = 9;
  // donors was 0 when the assignment was made; a shared record would read 9 here.
  EXPECT_EQ(assigned.counters->donors, 0);
  assigned = assigned; // self-assignment keeps everything
  EXPECT_EQ(assigned.id, "c1");
}

TEST(NGO, ACopyHasItsOwnMedia) {
  NGO original;
  original.mediaList.push_back(std::make_shared<Media>());
  original.mediaList[0]->logos["original"] = "a.png";
  NGO copy;
  // Declared first and assigned here, so that the copy assignment runs; an initialiser in the
  // declaration would call the copy constructor instead.
  copy = original;
  original.mediaList[0]->logos["original"] = "b.png";
  EXPECT_EQ(copy.mediaList[0]->logos.at("original"), "a.png");
}

TEST(DonationResponse, StartsWithItsOwnCounters) {
  DonationResponse a;
  ASSERT_NE(a.campaign_counters, nullptr);
  EXPECT_EQ(a.campaign_counters->target, 0);
  EXPECT_EQ(a.campaign_counters->total_donated, 0.0F);
  EXPECT_TRUE(a.id.empty() && a.currency.empty() && a.order_code.empty());
  EXPECT_EQ(a.amount, 0);

  a.campaign_counters->target = 10;
  // The target is 10 at the time of the copy and 20 afterwards, so a shared record would make the
  // copy read 20.
  const DonationResponse copy = a;
  a.campaign_counters->target = 20;
  EXPECT_EQ(copy.campaign_counters->target, 10);
  // Both temporaries live until the whole expression ends, so their records exist at the same time
  // and differing addresses do not depend on how memory is reused.
  EXPECT_NE(DonationResponse().campaign_counters, DonationResponse().campaign_counters);
}

TEST(Budget, StartsAtZeroAndImgInfoEmpty) {
  // A const object without an initialiser is accepted here because each member of Budget has a
  // default of its own.
  const Budget budget;
  EXPECT_EQ(budget.funding + budget.others + budget.transport + budget.materials +
                budget.providers + budget.team + budget.initial_funding + budget.other_donations +
                budget.donations_in_ecommerce + budget.amount_in_ecommerce,
            0);
  const ImgInfo info;
  EXPECT_TRUE(info.height.empty() && info.location.empty() && info.width.empty() &&
              info.type.empty());
}

} // namespace
} // namespace donivera
