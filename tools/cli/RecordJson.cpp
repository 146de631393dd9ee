// SPDX-License-Identifier: Apache-2.0
#include "RecordJson.h"

#include "Terminal.h"

#include <map>

namespace donivera::cli {

namespace {

using Json = RecordJson::Json;

// Sorted, so that the output is the same at every run whatever the map's order.
Json versions(const std::unordered_map<std::string, std::string>& logos) {
  // Made an object explicitly, so that an empty map is written as {} and not as null.
  Json out = Json::object();
  for (const auto& [name, location] : std::map(logos.begin(), logos.end())) {
    out[name] = location;
  }
  return out;
}

Json media(const std::vector<std::shared_ptr<Media>>& list) {
  // Likewise an array from the start, so that an empty list gives [] and not null.
  Json out = Json::array();
  for (const auto& item : list) {
    // A braced list of pairs that each start with a text becomes a JSON object. Each pointer in
    // the list must be set, as it is followed without a check.
    out.push_back({{"id", item->id}, {"logos", versions(item->logos)}});
  }
  return out;
}

// Used by dumped() and printList() alike. The two layouts agree only while both take their indent
// from here.
constexpr int kIndent = 2;

std::string dumped(const Json& json) {
  // A server may send invalid UTF-8; show it replaced rather than fail on it.
  return Terminal::inertJson(json.dump(kIndent, ' ', false, Json::error_handler_t::replace));
}

// There is no default case, so a compiler can warn when an enumerator is added. The answered case
// leaves the switch for the last return, which gives every path a value.
const char* deliveryText(RequestDelivery delivery) {
  switch (delivery) {
  case RequestDelivery::notSent:
    return "not_sent";
  case RequestDelivery::unanswered:
    return "unanswered";
  case RequestDelivery::answered:
    break;
  }
  return "answered";
}

} // namespace

void RecordJson::print(std::ostream& out, const Json& json) {
  out << dumped(json) << '\n';
}

// Asks for the records one by one, from 0 to count - 1, and writes each before asking for the
// next, so only one record's text is held at a time. With a total the list becomes the "items" of
// an object; without one it is a bare array.
void RecordJson::printList(std::ostream& out, std::size_t count,
                           const std::function<Json(std::size_t)>& record,
                           std::optional<std::ptrdiff_t> total) {
  // The same layout as print() of the whole document, down to the empty list's "[]".
  const std::string outer(total ? kIndent : 0, ' ');
  // With a total the brackets sit at 2 spaces and the records at 4; without one, at 0 and 2.
  const std::string inner = outer + std::string(kIndent, ' ');
  out << (total ? "{\n" + outer + "\"items\": [" : std::string("["));
  for (std::size_t i = 0; i < count; ++i) {
    // The record is laid out as if it stood alone, and the loop below moves its later lines in.
    // JSON escapes line breaks inside texts, so a '\n' found there belongs to the layout.
    std::string text = dumped(record(i));
    // The comma is written before each record but the first, so the last needs no special case.
    out << (i == 0 ? "\n" : ",\n") << inner;
    for (char c : text) {
      out << c;
      if (c == '\n') {
        out << inner;
      }
    }
  }
  // An empty list closes right behind its opening bracket; otherwise the bracket goes on a line of
  // its own.
  out << (count == 0 ? "]" : "\n" + outer + "]");
  if (total) {
    // The total is the caller's figure and is not compared with count, so a page of 10 can report
    // a total of 200.
    out << ",\n" << outer << "\"total\": " << *total << "\n}";
  }
  out << '\n';
}

Json RecordJson::ngo(const NGO& ngo) {
  return {{"id", ngo.id},
          {"name", ngo.name},
          {"url", ngo.url},
          {"description", ngo.description},
          {"mediaList", media(ngo.mediaList)},
          {"logos", versions(ngo.logos)}};
}

// The objective and its distribution, location, beneficiaries, counters and texts must all be set,
// since their pointers are followed without a check. Only status may be missing, and it is then
// written as null.
Json RecordJson::campaign(const Campaign& c) {
  Json categories = Json::array();
  for (auto category : c.categories) {
    categories.push_back(std::string(toText(category)));
  }
  // These are references into c, not copies, and are used only while the result is being built.
  const auto& d = *c.collection_objective->distribution;
  const auto& t = *c.texts;
  return {{"id", c.id},
          {"alias", c.alias},
          {"ngo_id", c.ngo_id},
          {"currency", c.currency},
          {"location",
           {{"country_code", c.location->country_code}, {"city_name", c.location->city_name}}},
          {"categories", categories},
          {"status", c.status ? Json(std::string(toText(*c.status))) : Json(nullptr)},
          {"collection_objective",
           {{"total", c.collection_objective->total},
            {"distribution",
             {{"others", d.others},
              {"transport", d.transport},
              {"materials", d.materials},
              {"providers", d.providers},
              {"team", d.team}}}}},
          {"beneficiaries",
           {{"direct", c.beneficiaries->direct}, {"indirect", c.beneficiaries->indirect}}},
          {"starting_date", c.starting_date},
          {"ending_date", c.ending_date},
          {"languages", c.languages},
          {"counters", {{"donors", c.counters->donors}, {"donated", c.counters->donated}}},
          {"texts",
           {{"name", t.name},
            {"name_short", t.name_short},
            {"resume", t.resume},
            {"resume_short", t.resume_short},
            {"activities", t.activities},
            {"objectives", t.objectives},
            {"benefits", t.benefits},
            {"call_to_action", t.call_to_action},
            {"donivera_url", t.donivera_url}}},
          {"mediaList", media(c.mediaList)},
          {"logos", versions(c.logos)}};
}

// The campaign_counters pointer must be set. The amounts are written as the plain numbers the
// response holds, with the currency beside them, not as text from Money.
Json RecordJson::donation(const DonationResponse& d) {
  return {{"id", d.id},
          {"currency", d.currency},
          {"order_code", d.order_code},
          {"campaign_counters",
           {{"total_donated", d.campaign_counters->total_donated},
            {"target", d.campaign_counters->target}}},
          {"amount", d.amount}};
}

// The caller names the request, and deliveryText() turns the delivery state into a fixed word that
// scripts can compare.
Json RecordJson::error(const ErrorBody& error, const std::string& requestName) {
  // An error that names no field still gets "fields": [], so a reader can loop over it without
  // testing for null.
  Json fields = Json::array();
  for (const auto& field : error.fields) {
    fields.push_back({{"field", field->field}, {"description", field->description}});
  }
  return {{"request", requestName},
          {"code", error.code},
          {"type", error.type},
          {"message", error.message},
          {"request_id", error.request_id},
          {"fields", fields},
          {"delivery", deliveryText(error.delivery)}};
}

} // namespace donivera::cli
