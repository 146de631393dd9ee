// SPDX-License-Identifier: Apache-2.0
#include "donivera/core/Settings.h"
#include "donivera/model/ResponseParser.h"
#include "donivera/model/internal/AnswerBudget.h"
#include "donivera/platform/internal/JsonDocument.h"
#include "tests/support/ConsoleCapture.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace donivera {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using Logos = std::unordered_map<std::string, std::string>;

// Feeds literal JSON bodies to the public entries of one shared, const ResponseParser and compares
// the records that come back. Small helpers build the bodies: one wraps a single member into a
// campaign, one wraps a server text into an error document the way the transport does, and two
// generate long lists. The cases lean on odd input (wrong kinds, missing keys, cut-off text),
// where the parser must still give a record. The fixture near the end lowers the element bound in
// Settings for its tests and puts it back afterwards, and the last test runs the same parser from
// several threads.
const ResponseParser parser;

// One campaign as the API writes it, with every key.
constexpr const char* kCampaign = R"json({
  "id": "c-1", "alias": "wells", "ngo_id": "n-1", "currency": "EUR",
  "location": {"country_code": "PE", "city_name": "Lima"},
  "starting_date": 1700000000, "ending_date": 1800000000,
  "texts": [{"activities": "dig", "benefits": "water", "call_to_action": "give",
             "name": "Wells", "name_short": "W", "objectives": "ten wells",
             "resume": "long", "resume_short": "short",
             "donivera_url": "https://donivera.example/c-1"}],
  "status": "active",
  "collection_objectives": [{"total": 50000, "distribution": [{"others": 1, "materials": 2,
                             "providers": 3, "team": 4, "transport": 5}]}],
  "categories": ["water_and_energy", "health"],
  "beneficiaries": [{"direct": 100, "indirect": 400}],
  "languages": ["es", "en"],
  "counters": [{"donors": 5, "donated": 2.5}],
  "media": {"m-1": {"type": "image/jpeg", "location": "m1.jpg",
                    "versions": {"thumb": {"location": "m1-t.jpg"}}},
            "m-2": {"type": "video/mp4", "location": "m2.mp4"}},
  "logos": {"type": "image/png", "location": "logo.png",
            "versions": {"thumb": {"location": "logo-t.png"}, "big": {"location": "logo-b.png"}}},
  "unknown": {"ignored": true}
})json";

// A campaign whose only member is `member` (a "key": value text).
std::shared_ptr<Campaign> campaignWith(const std::string& member) {
  // The braces are added here, so the argument must come without them. Its value goes in as raw
  // JSON, and every other campaign key is absent from the body.
  return parser.parseCampaign("{" + member + "}");
}

// Dereferences the nested records without a null check: even a campaign built from nothing must
// carry its location, texts, counters and the rest. An absent status is an empty optional, not
// some default member of the enum.
void expectDefaults(const Campaign& c) {
  EXPECT_TRUE(c.id.empty() && c.alias.empty() && c.ngo_id.empty() && c.currency.empty());
  EXPECT_TRUE(c.location->country_code.empty() && c.location->city_name.empty());
  EXPECT_EQ(c.starting_date, 0);
  EXPECT_TRUE(c.texts->name.empty() && c.texts->donivera_url.empty());
  EXPECT_FALSE(c.status.has_value());
  EXPECT_EQ(c.collection_objective->total, 0);
  EXPECT_TRUE(c.categories.empty() && c.languages.empty() && c.mediaList.empty() &&
              c.logos.empty());
  EXPECT_EQ(c.counters->donors, 0);
  EXPECT_EQ(c.beneficiaries->direct, 0);
}

// The sample also carries an "unknown" member, which the parser does not ask for and which must
// not disturb the others.
TEST(ResponseParserCampaign, ReadsEveryKeyOfACampaign) {
  const auto c = parser.parseCampaign(kCampaign);
  EXPECT_EQ(c->id, "c-1");
  EXPECT_EQ(c->alias, "wells");
  EXPECT_EQ(c->ngo_id, "n-1");
  EXPECT_EQ(c->currency, "EUR");
  EXPECT_EQ(c->location->country_code, "PE");
  EXPECT_EQ(c->location->city_name, "Lima");
  EXPECT_EQ(c->starting_date, 1700000000);
  EXPECT_EQ(c->ending_date, 1800000000);
  // The parser picks the texts by position (v[0] to v[8]), so each one has its own value in the
  // sample. Two swapped indexes would put, say, "long" where "short" is expected and fail here.
  const CampaignInfo& t = *c->texts;
  EXPECT_EQ(t.activities, "dig");
  EXPECT_EQ(t.benefits, "water");
  EXPECT_EQ(t.call_to_action, "give");
  EXPECT_EQ(t.name, "Wells");
  EXPECT_EQ(t.name_short, "W");
  EXPECT_EQ(t.objectives, "ten wells");
  EXPECT_EQ(t.resume, "long");
  EXPECT_EQ(t.resume_short, "short");
  EXPECT_EQ(t.donivera_url, "https://donivera.example/c-1");
  EXPECT_EQ(c->status, CampaignStatus::active);
  EXPECT_EQ(c->collection_objective->total, 50000);
  // The five amounts run from 1 to 5 for the same reason: a value stored in a neighbouring field
  // shows up as a wrong number.
  const Distribution& d = *c->collection_objective->distribution;
  EXPECT_EQ(d.others, 1);
  EXPECT_EQ(d.materials, 2);
  EXPECT_EQ(d.providers, 3);
  EXPECT_EQ(d.team, 4);
  EXPECT_EQ(d.transport, 5);
  EXPECT_THAT(c->categories,
              ElementsAre(CampaignCategories::water_and_energy, CampaignCategories::health));
  EXPECT_EQ(c->beneficiaries->direct, 100);
  EXPECT_EQ(c->beneficiaries->indirect, 400);
  EXPECT_THAT(c->languages, ElementsAre("es", "en"));
  EXPECT_EQ(c->counters->donors, 5);
  // 2.5 has an exact binary form, so comparing floats with EXPECT_EQ needs no tolerance here.
  EXPECT_EQ(c->counters->donated, 2.5F);
  ASSERT_EQ(c->mediaList.size(), 1U) << "the video is skipped";
  EXPECT_EQ(c->mediaList[0]->id, "m-1");
  // A media item is read as a logo object in its own right: its own "location" becomes "original",
  // and its "versions" are added beside it.
  EXPECT_THAT(c->mediaList[0]->logos,
              UnorderedElementsAre(Pair("original", "m1.jpg"), Pair("thumb", "m1-t.jpg")));
  EXPECT_THAT(c->logos,
              UnorderedElementsAre(Pair("original", "logo.png"), Pair("thumb", "logo-t.png"),
                                   Pair("big", "logo-b.png")));
}

// Two sorts of body meet here. Some are well-formed but hold no object at the top, so no key is
// found; the others are not valid JSON and read as null as a whole. The id in the invalid UTF-8
// case must therefore come back empty, not as its raw bytes. The long runs of brackets check that
// deep nesting ends in defaults too.
TEST(ResponseParserCampaign, BodiesThatAreNoCampaignGiveDefaults) {
  const std::string cases[] = {
      "",
      "not json",
      "[1, 2]",
      "\"text\"",
      R"({"id": "say "hi""})",  // escaped quotes that lost their backslashes
      "{\"id\": \"\xff\xfe\"}", // invalid UTF-8
      std::string(100000, '['),
      std::string(100000, '{'),
      std::string(1000, '[') + std::string(1000, ']'),
  };
  for (const auto& body : cases) {
    // Cut to 30 characters because the longest bodies have 100000.
    SCOPED_TRACE(body.substr(0, 30));
    const auto c = parser.parseCampaign(body);
    ASSERT_NE(c, nullptr);
    expectDefaults(*c);
  }
}

// A number may arrive as text and a text as a number: "1700000000" in quotes gives the number, and
// the number 42 gives the id "42". Text that is no number gives 0, and an exponent form is worked
// out, so 1.8e9 becomes 1800000000.
TEST(ResponseParserCampaign, ReadsNumbersLeniently) {
  EXPECT_EQ(campaignWith(R"("starting_date": "1700000000")")->starting_date, 1700000000);
  EXPECT_EQ(campaignWith(R"("starting_date": "soon")")->starting_date, 0);
  EXPECT_EQ(campaignWith(R"("starting_date": -5)")->starting_date, -5) << "stored as it comes";
  EXPECT_EQ(campaignWith(R"("ending_date": 1.8e9)")->ending_date, 1800000000);
  EXPECT_EQ(campaignWith(R"("id": 42)")->id, "42");
  EXPECT_EQ(campaignWith(R"("id": null)")->id, "");
}

// The parser writes every element of such a collection into the same record, one after the other,
// and nothing is merged or kept from an earlier element.
TEST(ResponseParserCampaign, CollectionReadingLetsTheLastElementDecide) {
  // texts: an array of two objects; everything from the second, even where it lacks a key.
  auto c = campaignWith(R"("texts": [{"name": "one", "resume": "r1"}, {"name": "two"}])");
  EXPECT_EQ(c->texts->name, "two");
  // The first pass stores "r1"; the second object has no "resume", so its lookup yields a null
  // node whose text is empty, and that overwrites "r1".
  EXPECT_EQ(c->texts->resume, "");

  // texts: one plain object of strings is a collection of scalars.
  c = campaignWith(R"("texts": {"name": "plain", "resume": "r"})");
  // The elements of an object are its member values, here the strings "plain" and "r". A string
  // has no "name" member, so each pass stores empty texts.
  EXPECT_EQ(c->texts->name, "");
  EXPECT_EQ(c->texts->resume, "");

  // texts: an object of complete text objects (one per language) gives one of them, whole.
  c = campaignWith(R"("texts": {"es": {"name": "Pozos", "resume": "es-r"},)"
                   R"( "en": {"name": "Wells", "resume": "en-r"}})");
  // Either language may be the last one visited, so the test accepts both, but name and resume
  // must come from the same object. A mix would mean that two elements were blended.
  EXPECT_TRUE((c->texts->name == "Pozos" && c->texts->resume == "es-r") ||
              (c->texts->name == "Wells" && c->texts->resume == "en-r"))
      << c->texts->name << " / " << c->texts->resume;

  // Same effect with numbers: the elements are 5 and 2.5 themselves, and neither has a "donors"
  // member to read.
  c = campaignWith(R"("counters": {"donors": 5, "donated": 2.5})");
  EXPECT_EQ(c->counters->donors, 0);
  EXPECT_EQ(c->counters->donated, 0.0F);

  // The key "x" only wraps the real element, and its name does not matter. The quoted "100" is
  // read as a number and 400.7 loses its fraction.
  c = campaignWith(R"("beneficiaries": {"x": {"direct": "100", "indirect": 400.7}})");
  EXPECT_EQ(c->beneficiaries->direct, 100);
  EXPECT_EQ(c->beneficiaries->indirect, 400);

  // With no elements the callback does not run at all, so the record keeps the values it was
  // created with.
  c = campaignWith(R"("counters": [])");
  EXPECT_EQ(c->counters->donors, 0);

  // Two objectives: the total comes from the last; the distribution from the last objective
  // that has distribution elements, and there from its last element.
  c = campaignWith(R"("collection_objectives": [
      {"total": 10, "distribution": [{"others": 1, "team": 1}, {"others": 2, "team": 2}]},
      {"total": 20, "distribution": []}])");
  // Traced: the first objective sets the total to 10 and its two distribution elements leave
  // others and team at 2. The second sets the total to 20, but its empty distribution runs no
  // inner pass, so the 2s stay. No element has "materials", which leaves it at 0.
  EXPECT_EQ(c->collection_objective->total, 20);
  EXPECT_EQ(c->collection_objective->distribution->others, 2);
  EXPECT_EQ(c->collection_objective->distribution->team, 2);
  EXPECT_EQ(c->collection_objective->distribution->materials, 0);
}

// Status names match by exact case. A missing status and the number 3, read as the text "3", match
// no member either, and all of these leave the optional empty.
TEST(ResponseParserCampaign, StatusCategoriesAndLanguages) {
  EXPECT_EQ(campaignWith(R"("status": "cancelled")")->status, CampaignStatus::cancelled);
  EXPECT_FALSE(campaignWith(R"("alias": "x")")->status.has_value());
  EXPECT_FALSE(campaignWith(R"("status": "Cancelled")")->status.has_value());
  EXPECT_FALSE(campaignWith(R"("status": 3)")->status.has_value());

  // Repeats kept, in order; a category we do not know is skipped.
  EXPECT_THAT(campaignWith(R"("categories": ["health", "space travel", 7, "health", "education"])")
                  ->categories,
              ElementsAre(CampaignCategories::health, CampaignCategories::health,
                          CampaignCategories::education));
  // Categories are taken from an array only, so a lone string or an object adds nothing, even if
  // it holds a known name.
  EXPECT_THAT(campaignWith(R"("categories": "health")")->categories, IsEmpty());
  EXPECT_THAT(campaignWith(R"("categories": {"a": "health"})")->categories, IsEmpty());

  EXPECT_THAT(campaignWith(R"("languages": ["es", "en", "es"])")->languages,
              ElementsAre("es", "en", "es"));
  EXPECT_THAT(campaignWith(R"("languages": "es")")->languages, IsEmpty());
  // Languages go through the counting walk instead: the object has two members, so two entries are
  // made, each from a null node. That is why the list holds two empty texts and not "es" and "en".
  EXPECT_THAT(campaignWith(R"("languages": {"a": "es", "b": "en"})")->languages,
              ElementsAre("", ""));
  // A null element keeps its place as an empty text, so the list stays as long as the array.
  EXPECT_THAT(campaignWith(R"("languages": [1, null, true])")->languages,
              ElementsAre("1", "", "true"));
}

TEST(ResponseParserCampaign, LogosAndMedia) {
  // Each row gives a logo value and the whole map expected from it. "original" depends on the type
  // alone: it appears with an empty text if "location" is missing, and not at all if the type is
  // absent or in capitals. Versions are read whatever the type, but only from an object, so the
  // array form adds nothing. In the row where a version is itself called "original", "v" wins over
  // "o" because versions are stored after the top-level location.
  const struct {
    const char* logos;
    Logos expected;
  } cases[] = {
      {R"({"type": "image/png", "location": "o", "versions": {"thumb": {"location": "t"},
          "big": {"location": "b"}}})",
       {{"original", "o"}, {"thumb", "t"}, {"big", "b"}}},
      {R"({"type": "text/plain", "location": "o", "versions": {"thumb": {"location": "t"}}})",
       {{"thumb", "t"}}},
      {R"({"location": "o", "versions": {"thumb": {"location": "t"}}})", {{"thumb", "t"}}},
      {R"({"type": "IMAGE/PNG", "location": "o"})", {}},
      {R"({"type": "image/png", "location": "o", "versions": {"original": {"location": "v"}}})",
       {{"original", "v"}}},
      {R"({"type": "image/png", "versions": {"thumb": {}}})", {{"original", ""}, {"thumb", ""}}},
      {R"({"type": "image/png", "location": "o", "versions": [{"location": "t"}]})",
       {{"original", "o"}}},
      {R"("image/png")", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(campaignWith(std::string("\"logos\": ") + c.logos)->logos, c.expected) << c.logos;
  }

  auto c = campaignWith(R"("media": {"photo": {"type": "image/jpeg", "location": "p.jpg"},
                                     "clip": {"type": "video/mp4", "location": "c.mp4"},
                                     "shot": {"type": "image/png"}})");
  // The clip is dropped and the shot stays, although it has no location: only the type decides.
  // The shot therefore moves up to index 1.
  ASSERT_EQ(c->mediaList.size(), 2U);
  EXPECT_EQ(c->mediaList[0]->id, "photo");
  EXPECT_THAT(c->mediaList[0]->logos, UnorderedElementsAre(Pair("original", "p.jpg")));
  EXPECT_EQ(c->mediaList[1]->id, "shot");

  // An array has no named members, and the name is what would become the item's id, so nothing is
  // built.
  EXPECT_THAT(campaignWith(R"("media": [{"type": "image/jpeg"}])")->mediaList, IsEmpty());
  // A repeated name gives one item, from the first of them.
  c = campaignWith(R"("media": {"p": {"type": "image/a", "location": "1"},
                                "p": {"type": "image/b", "location": "2"}})");
  ASSERT_EQ(c->mediaList.size(), 1U);
  EXPECT_EQ(c->mediaList[0]->logos.at("original"), "1");
}

TEST(ResponseParserNGOs, ReadsTheListInArrayOrder) {
  const auto ngos = parser.parseNGOs(R"json([
    {"id": "n-1", "name": "Water For All", "url": "https://w.example", "description": "wells",
     "media": {"m": {"type": "image/png", "location": "m.png"}},
     "logos": {"type": "image/png", "location": "l.png", "versions": {"small": {"location": "s.png"}}}},
    {"id": 42, "name": null, "url": ["x"], "description": {"a": 1}}
  ])json");
  ASSERT_EQ(ngos.size(), 2U);
  EXPECT_EQ(ngos[0]->id, "n-1");
  EXPECT_EQ(ngos[0]->name, "Water For All");
  EXPECT_EQ(ngos[0]->url, "https://w.example");
  EXPECT_EQ(ngos[0]->description, "wells");
  ASSERT_EQ(ngos[0]->mediaList.size(), 1U);
  EXPECT_EQ(ngos[0]->mediaList[0]->id, "m");
  EXPECT_THAT(ngos[0]->logos,
              UnorderedElementsAre(Pair("original", "l.png"), Pair("small", "s.png")));
  // The second NGO has a wrong kind under each key it holds. The number is turned into text, while
  // null, an array and an object all read as empty, and the entry itself is kept.
  EXPECT_EQ(ngos[1]->id, "42");
  EXPECT_EQ(ngos[1]->name, "");
  EXPECT_EQ(ngos[1]->url, "");
  EXPECT_EQ(ngos[1]->description, "");
  EXPECT_THAT(ngos[1]->mediaList, IsEmpty());
}

// The count decides how many NGOs come back, not whether the entries make sense: 1, "x" and null
// in an array still give three default records. A list that lacks its closing bracket gives none,
// not the entries read so far.
TEST(ResponseParserNGOs, CountsWhateverTheTopLevelHolds) {
  const struct {
    std::string body;
    std::size_t count;
  } cases[] = {
      {"[]", 0},
      {R"({"a": {"id": "1"}, "b": {}, "c": 3})", 3}, // members counted, none found by index
      {"[1, \"x\", null]", 3},
      {"\"abc\"", 0},
      {"12", 0},
      {"", 0},
      {"[{\"id\": \"x\"}", 0},
      {std::string(100000, '['), 0},
  };
  for (const auto& c : cases) {
    const auto ngos = parser.parseNGOs(c.body);
    ASSERT_EQ(ngos.size(), c.count) << c.body.substr(0, 40);
    for (const auto& ngo : ngos) {
      // For the object body this also shows that the id "1" inside member "a" is not picked up.
      EXPECT_TRUE(ngo->id.empty() && ngo->name.empty() && ngo->mediaList.empty() &&
                  ngo->logos.empty());
    }
  }
}

TEST(ResponseParserCampaigns, ReadsItemsInArrayOrder) {
  const auto campaigns = parser.parseCampaigns(std::string(R"({"total": 2, "items": [)") +
                                               kCampaign + R"(, {"id": "c-2"}]})");
  ASSERT_EQ(campaigns.size(), 2U);
  EXPECT_EQ(campaigns[0]->id, "c-1");
  EXPECT_EQ(campaigns[0]->counters->donors, 5);
  EXPECT_EQ(campaigns[1]->id, "c-2");
  // Compares the pointers, not the contents: each campaign must own its location record, or a
  // change to one would show in the other.
  EXPECT_NE(campaigns[0]->location, campaigns[1]->location);

  // The list must sit under "items"; an array at the top has no such member and gives nothing. If
  // "items" is an object, its two members are counted but not read, so two default campaigns come
  // back without the ids "x" and "y".
  const struct {
    const char* body;
    std::size_t count;
  } cases[] = {{R"({"total": 3})", 0},  {R"({"items": "abc"})", 0},
               {R"({"items": []})", 0}, {R"({"items": {"a": {"id": "x"}, "b": {"id": "y"}}})", 2},
               {R"([{"id": "x"}])", 0}, {"oops", 0}};
  for (const auto& c : cases) {
    const auto list = parser.parseCampaigns(c.body);
    ASSERT_EQ(list.size(), c.count) << c.body;
    for (const auto& campaign : list) {
      expectDefaults(*campaign);
    }
  }
}

TEST(ResponseParserDonation, ReadsADonationAnswer) {
  auto d = parser.parseDonationResponse(
      R"({"id": "d-1", "currency": "EUR", "order_code": "o-9", "amount": 150})");
  EXPECT_EQ(d->id, "d-1");
  EXPECT_EQ(d->currency, "EUR");
  EXPECT_EQ(d->order_code, "o-9");
  EXPECT_EQ(d->amount, 150);
  // The body has no "campaign_counters", yet the nested record exists and holds zeros, so callers
  // can read it without a check.
  EXPECT_EQ(d->campaign_counters->target, 0);
  EXPECT_EQ(d->campaign_counters->total_donated, 0.0F);

  EXPECT_EQ(parser.parseDonationResponse(R"({"amount": "150"})")->amount, 150);
  // The fraction is cut off, not rounded: 150.9 would otherwise give 151.
  EXPECT_EQ(parser.parseDonationResponse(R"({"amount": 150.9})")->amount, 150);
  EXPECT_EQ(parser.parseDonationResponse(R"({"amount": -150})")->amount, -150);
  EXPECT_EQ(parser.parseDonationResponse(R"({"order_code": 77})")->order_code, "77");
}

TEST(ResponseParserDonation, CampaignCountersByCollectionReading) {
  // In the third row the last element has no "target", so the 1 stored by the first is overwritten
  // with 0, while 2.5 is taken. In the fourth the counters are a bare object whose elements are
  // plain numbers, so both fields stay 0. The decimals all have exact binary forms and can be
  // compared directly.
  const struct {
    const char* counters;
    std::int64_t target;
    float total;
  } cases[] = {
      {R"([{"target": 10000, "total_donated": 523.5}])", 10000, 523.5F},
      {R"([{"target": 1, "total_donated": 1.5}, {"target": 2, "total_donated": 2.5}])", 2, 2.5F},
      {R"([{"target": 1, "total_donated": 1.5}, {"total_donated": 2.5}])", 0, 2.5F},
      {R"({"target": 10000, "total_donated": 523.5})", 0, 0.0F},
      {R"({"any": {"target": "7", "total_donated": "0.5"}})", 7, 0.5F},
      {R"("10000")", 0, 0.0F},
  };
  for (const auto& c : cases) {
    const auto d =
        parser.parseDonationResponse(std::string(R"({"campaign_counters": )") + c.counters + "}");
    EXPECT_EQ(d->campaign_counters->target, c.target) << c.counters;
    EXPECT_EQ(d->campaign_counters->total_donated, c.total) << c.counters;
  }
  // The body breaks off after a key. The caller still gets a complete record with its nested
  // counters, not a null pointer.
  const auto broken = parser.parseDonationResponse("{\"id\": ");
  EXPECT_TRUE(broken->id.empty());
  ASSERT_NE(broken->campaign_counters, nullptr);
  EXPECT_EQ(broken->campaign_counters->target, 0);
}

TEST(ResponseParserCertificate, ReturnsTheRequestText) {
  // A number or a boolean is returned as its text; null, an object or a missing member gives an
  // empty string. In the array row "request" is an element, not a key, so it does not count.
  const struct {
    const char* body;
    const char* text;
  } cases[] = {{R"({"request": "queued"})", "queued"},
               {R"({"request": 12})", "12"},
               {R"({"request": true})", "true"},
               {R"({"request": null})", ""},
               {R"({"request": {"a": 1}})", ""},
               {R"({"other": "x"})", ""},
               {R"(["request"])", ""},
               {"request", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(parser.parseCertificateResponse(c.body), c.text) << c.body;
  }
}

// The error document as the transport writes it: the server text as an escaped JSON string.
std::string errorDocument(const std::string& code, const std::string& serverText) {
  // Only quotes and backslashes are escaped; other characters are copied as they are, so a server
  // text must not contain raw control characters such as a real line break.
  std::string body;
  for (const char ch : serverText) {
    if (ch == '"' || ch == '\\') {
      body += '\\';
    }
    body += ch;
  }
  // The code goes in without quotes of its own, which lets a caller pass any JSON value for it,
  // such as null or a quoted "404".
  return "{\"error_code\": " + code + ", \"body\": \"" + body + "\"}";
}

TEST(ResponseParserError, ReadsTheStatusAndTheServerText) {
  auto e = parser.parseError(
      errorDocument("400", R"({"message":"Bad amount","type":"invalid","request-id":"r1",)"
                           R"("fields":{"amount":"must be positive","email":"missing"}})"));
  EXPECT_EQ(e->code, 400);
  EXPECT_EQ(e->message, "Bad amount");
  EXPECT_EQ(e->type, "invalid");
  EXPECT_EQ(e->request_id, "r1");
  // The fields form a list in document order, which is why they can be checked by index.
  ASSERT_EQ(e->fields.size(), 2U);
  EXPECT_EQ(e->fields[0]->field, "amount");
  EXPECT_EQ(e->fields[0]->description, "must be positive");
  EXPECT_EQ(e->fields[1]->field, "email");

  // No answer at all: the transport's time-out document.
  e = parser.parseError(
      errorDocument("408", R"({ "error":"Request Time-out. check your internet connection"})"));
  // The status comes from the outer document. The server text here has only an "error" member,
  // which the parser does not read, so all texts stay empty.
  EXPECT_EQ(e->code, 408);
  EXPECT_TRUE(e->message.empty() && e->type.empty() && e->request_id.empty() && e->fields.empty());

  // "oops" is not JSON, so the inner parse yields a null node, but that does not cost the status
  // read from the outer document.
  e = parser.parseError(errorDocument("500", "oops"));
  EXPECT_EQ(e->code, 500);
  EXPECT_TRUE(e->message.empty() && e->fields.empty());

  e = parser.parseError(R"({"items": [], "note": "no error here"})");
  EXPECT_EQ(e->code, 0);
  EXPECT_TRUE(e->message.empty());

  e = parser.parseError("");
  EXPECT_EQ(e->code, 0);
  EXPECT_TRUE(e->message.empty() && e->type.empty() && e->request_id.empty() && e->fields.empty());
}

// The code follows the same lenient number reading as the other records, with fractions cut off
// even inside quotes; true counts as 1.
TEST(ResponseParserError, ReadsTheCodeLeniently) {
  const struct {
    const char* code;
    std::ptrdiff_t value;
  } cases[] = {{"404", 404}, {"\"404\"", 404}, {"404.9", 404}, {"\"404.9\"", 404},
               {"null", 0},  {"\"x\"", 0},     {"true", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(parser.parseError(errorDocument(c.code, "{}"))->code, c.value) << c.code;
  }
}

// The server text used to lose every backslash before it was parsed, which broke every JSON
// escape in it; now it is parsed as it stands.
TEST(ResponseParserError, KeepsTheEscapesOfTheServerText) {
  const struct {
    const char* serverText;
    const char* message;
  } cases[] = {
      {R"({"message":"say \"hi\"","type":"t"})", "say \"hi\""},
      {R"({"message":"a\nb"})", "a\nb"},
      {R"({"message":"caf\u00e9"})", "caf\xc3\xa9"},
      {R"({"message":"C:\\path"})", "C:\\path"},
  };
  for (const auto& c : cases) {
    const auto e = parser.parseError(errorDocument("400", c.serverText));
    EXPECT_EQ(e->code, 400);
    EXPECT_EQ(e->message, c.message) << c.serverText;
  }
  // The type stands after the message, so it is found only if the escaped quotes did not end the
  // message early.
  EXPECT_EQ(parser.parseError(errorDocument("400", R"({"message":"say \"hi\"","type":"t"})"))->type,
            "t");
}

TEST(ResponseParserError, ReadsFieldsOnlyFromAnObject) {
  auto e = parser.parseError(
      errorDocument("422", R"({"fields":{"amount":3,"email":{"a":1},"name":["x"],"ok":true}})"));
  // No member is dropped for its value: a scalar becomes its text, an object or an array an empty
  // description.
  ASSERT_EQ(e->fields.size(), 4U);
  EXPECT_EQ(e->fields[0]->description, "3");
  EXPECT_EQ(e->fields[1]->description, "");
  EXPECT_EQ(e->fields[2]->description, "");
  EXPECT_EQ(e->fields[3]->description, "true");

  for (const char* fields : {R"(["amount"])", R"("amount")", "null", "3"}) {
    e = parser.parseError(errorDocument("422", std::string(R"({"fields":)") + fields + "}"));
    EXPECT_THAT(e->fields, IsEmpty()) << fields;
  }
  // A body that is a bare JSON value is valid but has no keys.
  e = parser.parseError(R"({"error_code": 400, "body": "\"just text\""})");
  EXPECT_EQ(e->code, 400);
  EXPECT_TRUE(e->message.empty());
}

// `count` copies of `item`, joined by commas.
std::string repeated(const std::string& item, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += (i ? "," : "") + item;
  }
  return out;
}

// `count` members "k0", "k1", ... each holding `value`.
std::string members(const std::string& value, int count) {
  // The names must differ: logo versions land in a map keyed by name, where repeated names would
  // collapse into one entry and the size would say nothing about the bound.
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + value;
  }
  return out;
}

// Every list the parser builds draws on one budget per answer, so that an answer of cheap bytes
// (`{}` becomes a whole campaign record) cannot make the library hold gigabytes.
class AnswerBound : public ::testing::Test {
protected:
  static constexpr int kBound = 100;
  void SetUp() override { Settings::setMaxAnswerElements(kBound); }
  // The bound is shared by the whole test program, so it is reset here even after a failed
  // assertion; otherwise later tests would have their lists cut at 100.
  void TearDown() override { Settings::reset(); }
  testing::ConsoleCapture console_;
};

// Each case offers 500 entries and returns how many were kept. Every call opens a bound of its
// own, so the cases do not use up each other's share.
TEST_F(AnswerBound, EveryKindOfListStopsAtTheBoundWithOneLine) {
  const int many = 5 * kBound;
  // Every member is an image, so none is skipped after it has been drawn: the 100 members let
  // through become exactly 100 items.
  const std::string images = members(R"({"type": "image/png"})", many);
  const std::vector<std::pair<const char*, std::function<std::size_t()>>> cases = {
      {"campaign items",
       [&] {
         return parser.parseCampaigns(R"({"items": [)" + repeated("{}", many) + "]}").size();
       }},
      {"campaign items already parsed (the Donor API's way)",
       [&] {
         const auto document =
             platform::JsonDocument::parse(R"({"items": [)" + repeated("{}", many) + "]}");
         return parser.parseCampaignList(document.root()).size();
       }},
      {"NGO array", [&] { return parser.parseNGOs("[" + repeated("1", many) + "]").size(); }},
      {"NGO array already parsed",
       [&] {
         const auto document = platform::JsonDocument::parse("[" + repeated("1", many) + "]");
         return parser.parseNGOs(document.root()).size();
       }},
      {"NGO object", [&] { return parser.parseNGOs("{" + members("1", many) + "}").size(); }},
      {"languages",
       [&] {
         return campaignWith(R"("languages": [)" + repeated("1", many) + "]")->languages.size();
       }},
      {"logo versions",
       [&] {
         // There is no "type" on purpose. An "original" entry is stored without drawing on the
         // budget, so an image type would make the size 101.
         return campaignWith(R"("logos": {"versions": {)" + members("{}", many) + "}}")
             ->logos.size();
       }},
      {"media", [&] { return campaignWith(R"("media": {)" + images + "}")->mediaList.size(); }},
      {"campaign already parsed",
       [&] {
         const auto document =
             platform::JsonDocument::parse(R"({"languages": [)" + repeated("1", many) + "]}");
         return parser.parseCampaign(document.root())->languages.size();
       }},
      {"error fields",
       [&] {
         const std::string server = R"({"fields": {)" + members(R"("bad")", many) + "}}";
         return parser.parseError(errorDocument("422", server))->fields.size();
       }},
      {"error fields already parsed",
       [&] {
         const std::string server = R"({"fields": {)" + members(R"("bad")", many) + "}}";
         const auto document = platform::JsonDocument::parse(errorDocument("422", server));
         return parser.parseError(document.root())->fields.size();
       }},
  };
  for (const auto& [name, parse] : cases) {
    // Drops the line printed by the previous case, so that the count below belongs to this one.
    console_.clear();
    EXPECT_EQ(parse(), static_cast<std::size_t>(kBound)) << name;
    const auto lines = console_.lines();
    ASSERT_EQ(lines.size(), 1u) << name;
    // The line must name the setting that cut the list, so whoever reads it knows which one to
    // raise.
    EXPECT_NE(lines[0].find(Settings::kMaxAnswerElementsVar), std::string::npos) << lines[0];
  }
}

TEST_F(AnswerBound, APageOfRealCampaignsIsUntouchedAtTheDefault) {
  // Undoes the low bound from SetUp. One sample campaign costs 8 draws: 1 for itself, 2 languages,
  // 2 media members (the skipped video included), 1 version of the image and 2 logo versions. The
  // page of 100 thus needs 800.
  Settings::reset();
  const auto page =
      parser.parseCampaigns(R"({"total": 100, "items": [)" + repeated(kCampaign, 100) + "]}");
  ASSERT_EQ(page.size(), 100u);
  for (const auto& c : page) {
    EXPECT_EQ(c->languages.size(), 2u);
    EXPECT_EQ(c->mediaList.size(), 1u);
    EXPECT_EQ(c->logos.size(), 3u);
  }
  EXPECT_THAT(console_.lines(), IsEmpty());
  // The bound is per answer: one clipped answer leaves the next whole.
  Settings::setMaxAnswerElements(kBound);
  // 200 entries are cut to 100 and print one line. The next answer has exactly 100, which still
  // fits, so the total stays at one line.
  EXPECT_EQ(parser.parseNGOs("[" + repeated("1", 2 * kBound) + "]").size(), std::size_t{kBound});
  EXPECT_EQ(parser.parseNGOs("[" + repeated("1", kBound) + "]").size(), std::size_t{kBound});
  EXPECT_EQ(console_.lines().size(), 1u);
}

// A reader reached without an open bound is a path that forgot to open one: it must not build
// without limit, and a debug build says so at once.
TEST(AnswerBoundDeathTest, DrawingWithNoBoundOpenFailsLoudly) {
  // This style starts the test program afresh for each death check instead of carrying on in a
  // plain fork, which is unreliable when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_FALSE(internal::AnswerBudget::isOpen());
  // In a debug build the call must die with a message containing "element bound". In a release
  // build the statement simply runs, and the inner expectation checks that nothing is granted.
  EXPECT_DEBUG_DEATH(EXPECT_FALSE(internal::AnswerBudget::take()), "element bound");
  EXPECT_DEBUG_DEATH(EXPECT_EQ(internal::AnswerBudget::clamp(10), 0u), "element bound");
  {
    // With a bound of 1 the first draw succeeds and the second is refused. The block ends the
    // budget's life, which must close it again for this thread's next answer.
    const internal::AnswerBudget budget(1);
    EXPECT_TRUE(internal::AnswerBudget::take());
    EXPECT_FALSE(internal::AnswerBudget::take());
  }
  EXPECT_FALSE(internal::AnswerBudget::isOpen());
}

TEST(ResponseParser, ManyThreadsShareOneParser) {
  std::vector<std::thread> threads;
  // One slot per thread, sized before any thread starts and not resized later, so the threads can
  // count without a lock.
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &good] {
      for (int i = 0; i < 50; ++i) {
        const auto c = parser.parseCampaign(kCampaign);
        // Each thread uses its own code, from 400 to 407, so an answer mixed up between threads
        // would fail the comparison below.
        const auto e = parser.parseError(errorDocument(std::to_string(400 + t), "{}"));
        if (c->texts->name == "Wells" && c->mediaList.size() == 1 && e->code == 400 + t) {
          ++good[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  // Read only after all joins. Every thread must have got all of its 50 rounds right.
  EXPECT_EQ(good, std::vector<int>(8, 50));
}

} // namespace
} // namespace donivera
