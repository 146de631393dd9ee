// SPDX-License-Identifier: Apache-2.0
#include "Catalogue.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace donivera::sandbox {

// Generated at build time from data/catalogue.json.
std::string_view builtInCatalogueText();

namespace {

// Turns a JSON document of NGOs, campaigns and widgets into id lookups and prepared answer text.
// File and built-in data both pass through fromJson, which checks the entries, fills the indexes,
// then builds the per-NGO campaign lists and the texts. A rebase edits the stored JSON in place
// and builds the texts again, so it has to finish before other threads read. The per-NGO lists
// point into the campaign vector, which must not grow once they exist.
std::string requireString(const Json& obj, const char* key, const std::string& where) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string() || it->get<std::string>().empty()) {
    throw std::runtime_error(where + ": \"" + key + "\" must be a non-empty string");
  }
  return it->get<std::string>();
}

// The seed keeps collections the way the answers carry them: arrays of objects. The server reads
// them the same way a lenient client does, the last element winning.
const Json* lastObject(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_array() || it->empty() || !it->back().is_object()) {
    return nullptr;
  }
  return &it->back();
}

// Walks arrays and objects recursively and edits string values in place; object keys stay as they
// are. The search resumes after the inserted text, so a replacement that contains the placeholder
// is not expanded again. `from` must not be empty.
void replaceAll(Json& node, const std::string& from, const std::string& to) {
  if (node.is_string()) {
    auto& s = node.get_ref<std::string&>();
    for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
      s.replace(pos, from.size(), to);
    }
  } else if (node.is_structured()) {
    for (auto& child : node) {
      replaceAll(child, from, to);
    }
  }
}

} // namespace

Catalogue Catalogue::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read the catalogue " + path);
  }
  std::ostringstream text;
  text << in.rdbuf();
  Json doc = Json::parse(text.str(), nullptr, false);
  if (doc.is_discarded()) {
    throw std::runtime_error(path + " is not JSON");
  }
  return fromJson(doc);
}

Catalogue Catalogue::builtIn() {
  return fromJson(Json::parse(builtInCatalogueText()));
}

Catalogue Catalogue::fromJson(const Json& doc) {
  // Each contains() has to come before its lookup: operator[] on a const Json must not be given a
  // missing key.
  if (!doc.is_object() || !doc.contains("ngos") || !doc["ngos"].is_array() ||
      !doc.contains("campaigns") || !doc["campaigns"].is_array()) {
    throw std::runtime_error("the catalogue needs the arrays \"ngos\" and \"campaigns\"");
  }
  Catalogue cat;
  for (const auto& ngo : doc["ngos"]) {
    if (!ngo.is_object()) {
      throw std::runtime_error("every NGO must be an object");
    }
    std::string id = requireString(ngo, "id", "NGO");
    if (cat.ngoIndex_.count(id) != 0) {
      throw std::runtime_error("NGO " + id + " appears twice");
    }
    // The size before the push is the position the new entry will get: 0 for the first NGO, 1 for
    // the second.
    cat.ngoIndex_[id] = cat.ngos_.size();
    cat.ngos_.push_back(ngo);
  }
  for (const auto& c : doc["campaigns"]) {
    if (!c.is_object()) {
      throw std::runtime_error("every campaign must be an object");
    }
    CampaignEntry e;
    e.json = c;
    e.id = requireString(c, "id", "campaign");
    std::string where = "campaign " + e.id;
    e.ngoId = requireString(c, "ngo_id", where);
    e.currency = requireString(c, "currency", where);
    e.status = requireString(c, "status", where);
    if (cat.ngoIndex_.count(e.ngoId) == 0) {
      throw std::runtime_error(where + " names the unknown NGO " + e.ngoId);
    }
    if (cat.campaignIndex_.count(e.id) != 0) {
      throw std::runtime_error(where + " appears twice");
    }
    // Without a usable last objective the target stays 0; the seed counters below fall back the
    // same way.
    if (const Json* objective = lastObject(c, "collection_objectives")) {
      e.target = objective->value("total", std::int64_t{0});
    }
    if (const Json* counters = lastObject(c, "counters")) {
      e.seedDonors = counters->value("donors", std::int64_t{0});
      e.seedDonated = counters->value("donated", 0.0);
    }
    cat.campaignIndex_[e.id] = cat.campaigns_.size();
    cat.campaigns_.push_back(std::move(e));
  }
  if (doc.contains("widgets") && doc["widgets"].is_object()) {
    for (const auto& [wid, campaign] : doc["widgets"].items()) {
      // Refusing unknown campaigns here means a mapped widget id later resolves to a campaign, not
      // to null.
      if (campaign.is_string() && cat.campaignIndex_.count(campaign.get<std::string>()) != 0) {
        cat.widgets_[wid] = campaign.get<std::string>();
      } else {
        throw std::runtime_error("widget " + wid + " names no known campaign");
      }
    }
  }
  // Only now is campaigns_ complete: an earlier push_back could have reallocated it and left the
  // pointers in byNgo_ dangling.
  cat.index();
  cat.prepareTexts();
  return cat;
}

void Catalogue::index() {
  byNgo_.clear();
  for (const auto& e : campaigns_) {
    byNgo_[e.ngoId].push_back(&e);
  }
}

void Catalogue::rebase(const std::string& origin) {
  for (auto& ngo : ngos_) {
    replaceAll(ngo, "{base}", origin);
  }
  for (auto& c : campaigns_) {
    replaceAll(c.json, "{base}", origin);
  }
  prepareTexts();
}

void Catalogue::prepareTexts() {
  // Compact output; invalid UTF-8 is written as the replacement character where the default
  // handler would throw.
  auto write = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
  ngoTexts_.clear();
  for (const auto& ngo : ngos_) {
    ngoTexts_.push_back(write(ngo));
  }
  const std::string placeholder = "@@donivera-sandbox-counters@@";
  const std::string marker = "\"" + placeholder + "\"";
  for (auto& c : campaigns_) {
    Json j = c.json;
    // Swapping the counters for a marker string shows where to cut the text. For {"id":"c-2"} the
    // key is appended, so textBefore is {"id":"c-2","counters": and textAfter is the closing
    // brace. The quotes belong to the marker, so live counters can go in as raw JSON.
    j["counters"] = placeholder;
    std::string text = write(j);
    auto at = text.find(marker);
    c.textBefore = text.substr(0, at);
    c.textAfter = text.substr(at + marker.size());
  }
}

const Json* Catalogue::findNgo(const std::string& id) const {
  auto it = ngoIndex_.find(id);
  return it == ngoIndex_.end() ? nullptr : &ngos_[it->second];
}

const std::vector<const CampaignEntry*>& Catalogue::campaignsOf(const std::string& ngoId) const {
  // Static, so that the reference returned for an NGO without campaigns stays valid after the
  // call.
  static const std::vector<const CampaignEntry*> none;
  auto it = byNgo_.find(ngoId);
  return it == byNgo_.end() ? none : it->second;
}

const CampaignEntry* Catalogue::findCampaign(const std::string& id) const {
  auto it = campaignIndex_.find(id);
  return it == campaignIndex_.end() ? nullptr : &campaigns_[it->second];
}

const CampaignEntry* Catalogue::campaignForWidget(const std::string& widgetId) const {
  if (auto it = widgets_.find(widgetId); it != widgets_.end()) {
    return findCampaign(it->second);
  }
  // Unmapped ids get the first active campaign in catalogue order, or null when none is active.
  for (const auto& c : campaigns_) {
    if (c.takesDonations()) {
      return &c;
    }
  }
  return nullptr;
}

} // namespace donivera::sandbox
