#include "donivera/model/ResponseParser.h"

#include "donivera/platform/JsonDocument.h"

namespace donivera {

using platform::JsonDocument;
using platform::JsonNode;

namespace {

// Reads an NGO list or campaign list the way the answer is laid out: count the top node, then
// take element i for each i. For an array that is every element in turn; for an object the count
// is its members while indexing finds nothing, so each entry is built from a null node. Walking
// the array once gives the same records without indexing it from the front every time.
template <class Build> void forEachIndexed(const JsonNode& list, Build&& build) {
  if (list.kind() == JsonNode::Kind::Array) {
    list.forEachArrayElement(build);
    return;
  }
  const std::size_t count = list.count();
  for (std::size_t i = 0; i < count; ++i) {
    build(JsonNode());
  }
}

} // namespace

std::vector<std::shared_ptr<NGO>> ResponseParser::parseNGOs(std::string_view text) const {
  const JsonDocument document = JsonDocument::parse(text);
  std::vector<std::shared_ptr<NGO>> ngos;
  ngos.reserve(document.root().count());
  forEachIndexed(document.root(), [&](const JsonNode& e) {
    auto ngo = std::make_shared<NGO>();
    ngo->id = e["id"].text();
    ngo->name = e["name"].text();
    ngo->url = e["url"].text();
    ngo->description = e["description"].text();
    ngo->mediaList = parseMedia(e["media"].objectView());
    ngo->logos = parseLogos(e["logos"]);
    ngos.push_back(std::move(ngo));
  });
  return ngos;
}

std::shared_ptr<Campaign> ResponseParser::parseCampaign(std::string_view text) const {
  const JsonDocument document = JsonDocument::parse(text);
  return parseCampaignObject(document.root());
}

std::vector<std::shared_ptr<Campaign>> ResponseParser::parseCampaigns(std::string_view text) const {
  const JsonDocument document = JsonDocument::parse(text);
  return parseCampaignList(document.root());
}

std::vector<std::shared_ptr<Campaign>>
ResponseParser::parseCampaignList(const JsonNode& root) const {
  const JsonNode items = root["items"];
  std::vector<std::shared_ptr<Campaign>> campaigns;
  campaigns.reserve(items.count());
  forEachIndexed(items, [&](const JsonNode& e) { campaigns.push_back(parseCampaignObject(e)); });
  return campaigns;
}

std::shared_ptr<Campaign> ResponseParser::parseCampaignObject(const JsonNode& node) const {
  auto campaign = std::make_shared<Campaign>();
  Campaign& c = *campaign;
  c.id = node["id"].text();
  c.alias = node["alias"].text();
  c.ngo_id = node["ngo_id"].text();
  c.currency = node["currency"].text();
  const JsonNode location = node["location"];
  c.location->country_code = location["country_code"].text();
  c.location->city_name = location["city_name"].text();
  c.starting_date = node["starting_date"].int64Value();
  c.ending_date = node["ending_date"].int64Value();

  // Collection reading: every element stores every key, so the last element decides them all.
  CampaignInfo& texts = *c.texts;
  node["texts"].forEachElement([&texts](const JsonNode& t) {
    texts.activities = t["activities"].text();
    texts.benefits = t["benefits"].text();
    texts.call_to_action = t["call_to_action"].text();
    texts.name = t["name"].text();
    texts.name_short = t["name_short"].text();
    texts.objectives = t["objectives"].text();
    texts.resume = t["resume"].text();
    texts.resume_short = t["resume_short"].text();
    texts.donivera_url = t["donivera_url"].text();
  });

  c.status = campaignStatusFromText(node["status"].text());

  CollectionObjective& objective = *c.collection_objective;
  Distribution& distribution = *objective.distribution;
  node["collection_objectives"].forEachElement([&](const JsonNode& o) {
    objective.total = o["total"].int64Value();
    o["distribution"].forEachElement([&distribution](const JsonNode& d) {
      distribution.others = d["others"].int64Value();
      distribution.materials = d["materials"].int64Value();
      distribution.providers = d["providers"].int64Value();
      distribution.team = d["team"].integerValue();
      distribution.transport = d["transport"].int64Value();
    });
  });

  node["categories"].forEachArrayElement([&c](const JsonNode& category) {
    // A category we do not know is left out rather than guessed.
    if (const auto member = campaignCategoriesFromText(category.text())) {
      c.categories.push_back(*member);
    }
  });

  Beneficiaries& beneficiaries = *c.beneficiaries;
  node["beneficiaries"].forEachElement([&beneficiaries](const JsonNode& b) {
    beneficiaries.direct = b["direct"].integerValue();
    beneficiaries.indirect = b["indirect"].integerValue();
  });

  const JsonNode languages = node["languages"];
  c.languages.reserve(languages.count());
  forEachIndexed(languages, [&](const JsonNode& l) { c.languages.push_back(l.text()); });

  Counters& counters = *c.counters;
  node["counters"].forEachElement([&counters](const JsonNode& counter) {
    counters.donors = counter["donors"].int64Value();
    counters.donated = counter["donated"].floatValue();
  });

  c.mediaList = parseMedia(node["media"].objectView());
  c.logos = parseLogos(node["logos"]);
  return campaign;
}

std::unordered_map<std::string, std::string>
ResponseParser::parseLogos(const JsonNode& json) const {
  std::unordered_map<std::string, std::string> logos;
  if (json["type"].textContains("image/")) {
    logos["original"] = json["location"].text();
  }
  json["versions"].forEachMember([&logos](std::string_view name, const JsonNode& version) {
    logos.insert_or_assign(std::string(name), version["location"].text());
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
  const JsonDocument document = JsonDocument::parse(text);
  const JsonNode root = document.root();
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
  const JsonDocument document = JsonDocument::parse(text);
  return document.root()["request"].text();
}

std::shared_ptr<ErrorBody> ResponseParser::parseError(std::string_view errorJson) const {
  const JsonDocument outer = JsonDocument::parse(errorJson);
  auto error = std::make_shared<ErrorBody>();
  error->code = outer.root()["error_code"].integerValue();
  // The server's text is parsed as it stands: it is JSON in its own right, and taking its
  // backslashes out would break every escape in it.
  const std::string serverText = outer.root()["body"].text();
  const JsonDocument inner = JsonDocument::parse(serverText);
  const JsonNode body = inner.root();
  error->message = body["message"].text();
  error->request_id = body["request-id"].text();
  error->type = body["type"].text();
  body["fields"].forEachMember([&error](std::string_view name, const JsonNode& value) {
    error->fields.push_back(std::make_shared<ErrorField>(std::string(name), value.text()));
  });
  return error;
}

} // namespace donivera
