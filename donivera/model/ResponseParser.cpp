// SPDX-License-Identifier: Apache-2.0
#include "donivera/model/ResponseParser.h"

#include "donivera/model/internal/AnswerBudget.h"
#include "donivera/platform/internal/JsonDocument.h"
#include "donivera/core/Settings.h"

#include <array>
#include <optional>
#include <string_view>

namespace donivera {

using platform::JsonDocument;
using platform::JsonNode;

namespace {

using internal::AnswerBudget;

// Reads an NGO list or campaign list the way the answer is laid out: count the top node, then
// take element i for each i. For an array that is every element in turn; for an object the count
// is its members while indexing finds nothing, so each entry is built from a null node. Walking
// the array once gives the same records without indexing it from the front every time. Every
// entry draws on the answer's budget; the list ends where the budget does.
template <class Build> void forEachIndexed(const JsonNode& list, Build&& build) {
  if (list.kind() == JsonNode::Kind::Array) {
    list.forEachArrayElement([&build](const JsonNode& e) {
      if (!AnswerBudget::take()) {
        return false;
      }
      build(e);
      return true;
    });
    return;
  }
  const std::size_t count = list.count();
  for (std::size_t i = 0; i < count && AnswerBudget::take(); ++i) {
    build(JsonNode());
  }
}

// The members of a "media" object, as far as the budget reaches: each costs a view entry here
// even when parseMedia then skips it.
std::vector<platform::JsonMember> mediaView(const JsonNode& media) {
  std::vector<platform::JsonMember> view;
  view.reserve(AnswerBudget::clamp(media.kind() == JsonNode::Kind::Object ? media.count() : 0));
  media.forEachMember([&view](std::string_view name, const JsonNode& node) {
    if (!AnswerBudget::take()) {
      return false;
    }
    view.push_back({name, node});
    return true;
  });
  return view;
}

// Every public entry opens its answer's element bound through one of these, first thing, so that
// no answer goes without one. The outermost entry opens it; the entries it calls (a text entry
// reads through the one that takes a parse) draw on the same, as they read the same answer.
class AnswerScope {
public:
  AnswerScope() {
    if (!AnswerBudget::isOpen()) {
      budget_.emplace(Settings::maxAnswerElements());
    }
  }

private:
  std::optional<AnswerBudget> budget_;
};

} // namespace

std::vector<std::shared_ptr<NGO>> ResponseParser::parseNGOs(std::string_view text) const {
  const AnswerScope answer;
  const JsonDocument document = JsonDocument::parse(text);
  return parseNGOs(document.root());
}

std::vector<std::shared_ptr<NGO>> ResponseParser::parseNGOs(const JsonNode& root) const {
  const AnswerScope answer;
  std::vector<std::shared_ptr<NGO>> ngos;
  ngos.reserve(AnswerBudget::clamp(root.count()));
  forEachIndexed(root, [&](const JsonNode& e) {
    static constexpr std::array<std::string_view, 6> kKeys = {"id",          "name",  "url",
                                                              "description", "media", "logos"};
    std::array<JsonNode, kKeys.size()> m;
    e.members(kKeys, m);
    auto ngo = std::make_shared<NGO>();
    ngo->id = m[0].text();
    ngo->name = m[1].text();
    ngo->url = m[2].text();
    ngo->description = m[3].text();
    ngo->mediaList = parseMedia(mediaView(m[4]));
    ngo->logos = parseLogos(m[5]);
    ngos.push_back(std::move(ngo));
  });
  return ngos;
}

std::shared_ptr<Campaign> ResponseParser::parseCampaign(std::string_view text) const {
  const AnswerScope answer;
  const JsonDocument document = JsonDocument::parse(text);
  return parseCampaign(document.root());
}

std::shared_ptr<Campaign> ResponseParser::parseCampaign(const JsonNode& root) const {
  const AnswerScope answer;
  return parseCampaignObject(root);
}

std::vector<std::shared_ptr<Campaign>> ResponseParser::parseCampaigns(std::string_view text) const {
  const AnswerScope answer;
  const JsonDocument document = JsonDocument::parse(text);
  return parseCampaignList(document.root());
}

std::vector<std::shared_ptr<Campaign>>
ResponseParser::parseCampaignList(const JsonNode& root) const {
  const AnswerScope answer;
  const JsonNode items = root["items"];
  std::vector<std::shared_ptr<Campaign>> campaigns;
  campaigns.reserve(AnswerBudget::clamp(items.count()));
  forEachIndexed(items, [&](const JsonNode& e) { campaigns.push_back(parseCampaignObject(e)); });
  return campaigns;
}

std::shared_ptr<Campaign> ResponseParser::parseCampaignObject(const JsonNode& node) const {
  auto campaign = std::make_shared<Campaign>();
  Campaign& c = *campaign;
  // One walk over the campaign's members finds every key; looking each up from the front cost
  // more than building the texts.
  enum Key : std::size_t {
    Id,
    Alias,
    NgoId,
    Currency,
    Location,
    StartingDate,
    EndingDate,
    Texts,
    Status,
    Objectives,
    Categories,
    BeneficiariesKey,
    Languages,
    CountersKey,
    MediaKey,
    Logos,
    KeyCount
  };
  static constexpr std::array<std::string_view, KeyCount> kKeys = {
      "id",          "alias",
      "ngo_id",      "currency",
      "location",    "starting_date",
      "ending_date", "texts",
      "status",      "collection_objectives",
      "categories",  "beneficiaries",
      "languages",   "counters",
      "media",       "logos"};
  std::array<JsonNode, KeyCount> m;
  node.members(kKeys, m);

  c.id = m[Id].text();
  c.alias = m[Alias].text();
  c.ngo_id = m[NgoId].text();
  c.currency = m[Currency].text();
  c.location->country_code = m[Location]["country_code"].text();
  c.location->city_name = m[Location]["city_name"].text();
  c.starting_date = m[StartingDate].int64Value();
  c.ending_date = m[EndingDate].int64Value();

  // Collection reading: every element stores every key, so the last element decides them all.
  CampaignInfo& texts = *c.texts;
  m[Texts].forEachElement([&texts](const JsonNode& t) {
    static constexpr std::array<std::string_view, 9> kTextKeys = {
        "activities", "benefits", "call_to_action", "name",        "name_short",
        "objectives", "resume",   "resume_short",   "donivera_url"};
    std::array<JsonNode, kTextKeys.size()> v;
    t.members(kTextKeys, v);
    texts.activities = v[0].text();
    texts.benefits = v[1].text();
    texts.call_to_action = v[2].text();
    texts.name = v[3].text();
    texts.name_short = v[4].text();
    texts.objectives = v[5].text();
    texts.resume = v[6].text();
    texts.resume_short = v[7].text();
    texts.donivera_url = v[8].text();
  });

  c.status = campaignStatusFromText(m[Status].text());

  CollectionObjective& objective = *c.collection_objective;
  Distribution& distribution = *objective.distribution;
  m[Objectives].forEachElement([&](const JsonNode& o) {
    objective.total = o["total"].int64Value();
    o["distribution"].forEachElement([&distribution](const JsonNode& d) {
      distribution.others = d["others"].int64Value();
      distribution.materials = d["materials"].int64Value();
      distribution.providers = d["providers"].int64Value();
      distribution.team = d["team"].integerValue();
      distribution.transport = d["transport"].int64Value();
    });
  });

  m[Categories].forEachArrayElement([&c](const JsonNode& category) {
    // A category we do not know is left out rather than guessed.
    if (const auto member = campaignCategoriesFromText(category.text())) {
      c.categories.push_back(*member);
    }
  });

  Beneficiaries& beneficiaries = *c.beneficiaries;
  m[BeneficiariesKey].forEachElement([&beneficiaries](const JsonNode& b) {
    beneficiaries.direct = b["direct"].integerValue();
    beneficiaries.indirect = b["indirect"].integerValue();
  });

  c.languages.reserve(AnswerBudget::clamp(m[Languages].count()));
  forEachIndexed(m[Languages], [&](const JsonNode& l) { c.languages.push_back(l.text()); });

  Counters& counters = *c.counters;
  m[CountersKey].forEachElement([&counters](const JsonNode& counter) {
    counters.donors = counter["donors"].int64Value();
    counters.donated = counter["donated"].floatValue();
  });

  c.mediaList = parseMedia(mediaView(m[MediaKey]));
  c.logos = parseLogos(m[Logos]);
  return campaign;
}

std::unordered_map<std::string, std::string>
ResponseParser::parseLogos(const JsonNode& json) const {
  static constexpr std::array<std::string_view, 3> kKeys = {"type", "location", "versions"};
  std::array<JsonNode, kKeys.size()> m;
  json.members(kKeys, m);
  std::unordered_map<std::string, std::string> logos;
  if (m[0].textContains("image/")) {
    logos["original"] = m[1].text();
  }
  m[2].forEachMember([&logos](std::string_view name, const JsonNode& version) {
    if (!AnswerBudget::take()) {
      return false;
    }
    logos.insert_or_assign(std::string(name), version["location"].text());
    return true;
  });
  return logos;
}

std::vector<std::shared_ptr<Media>>
ResponseParser::parseMedia(const std::vector<platform::JsonMember>& mediaDict) const {
  std::vector<std::shared_ptr<Media>> media;
  for (const auto& entry : mediaDict) {
    if (!entry.value["type"].textContains("image/")) {
      continue;
    }
    auto item = std::make_shared<Media>();
    item->id = std::string(entry.name);
    item->logos = parseLogos(entry.value);
    media.push_back(std::move(item));
  }
  return media;
}

std::shared_ptr<DonationResponse>
ResponseParser::parseDonationResponse(std::string_view text) const {
  const AnswerScope answer;
  const JsonDocument document = JsonDocument::parse(text);
  return parseDonationResponse(document.root());
}

std::shared_ptr<DonationResponse>
ResponseParser::parseDonationResponse(const JsonNode& root) const {
  const AnswerScope answer;
  auto response = std::make_shared<DonationResponse>();
  response->id = root["id"].text();
  response->currency = root["currency"].text();
  response->order_code = root["order_code"].text();
  response->amount = root["amount"].int64Value();
  CampaignCounters& counters = *response->campaign_counters;
  root["campaign_counters"].forEachElement([&counters](const JsonNode& element) {
    counters.target = element["target"].int64Value();
    counters.total_donated = element["total_donated"].floatValue();
  });
  return response;
}

std::string ResponseParser::parseCertificateResponse(std::string_view text) const {
  const AnswerScope answer;
  const JsonDocument document = JsonDocument::parse(text);
  return parseCertificateResponse(document.root());
}

std::string ResponseParser::parseCertificateResponse(const JsonNode& root) const {
  const AnswerScope answer;
  return root["request"].text();
}

std::shared_ptr<ErrorBody> ResponseParser::parseError(std::string_view errorJson) const {
  const AnswerScope answer;
  const JsonDocument outer = JsonDocument::parse(errorJson);
  return parseError(outer.root());
}

std::shared_ptr<ErrorBody> ResponseParser::parseError(const JsonNode& root) const {
  const AnswerScope answer;
  auto error = std::make_shared<ErrorBody>();
  error->code = root["error_code"].integerValue();
  // The server's text is parsed as it stands: it is JSON in its own right, and taking its
  // backslashes out would break every escape in it. A string is read where the outer document
  // holds it: it may be most of the answer.
  const JsonNode server = root["body"];
  std::string serverNumber;
  std::string_view serverText = server.stringView();
  if (server.kind() != JsonNode::Kind::String) {
    serverNumber = server.text();
    serverText = serverNumber;
  }
  const JsonDocument inner = JsonDocument::parse(serverText);
  const JsonNode body = inner.root();
  error->message = body["message"].text();
  error->request_id = body["request-id"].text();
  error->type = body["type"].text();
  body["fields"].forEachMember([&error](std::string_view name, const JsonNode& value) {
    if (!AnswerBudget::take()) {
      return false;
    }
    error->fields.push_back(std::make_shared<ErrorField>(std::string(name), value.text()));
    return true;
  });
  return error;
}

} // namespace donivera
