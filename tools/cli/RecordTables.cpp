// SPDX-License-Identifier: Apache-2.0
#include "RecordTables.h"

#include "Terminal.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace donivera::cli {

namespace {

std::string orDash(const std::string& text) {
  return text.empty() ? "-" : text;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) {
    if (!text.empty()) {
      out += (out.empty() ? "" : ", ") + text;
    }
  }
  return orDash(out);
}

std::string statusText(const Campaign& campaign) {
  return campaign.status ? std::string(toText(*campaign.status)) : "-";
}

} // namespace

std::string RecordTables::categories(const Campaign& campaign) {
  std::vector<std::string> names;
  for (auto category : campaign.categories) {
    names.emplace_back(toText(category));
  }
  return joined(names);
}

std::string RecordTables::date(std::int64_t seconds) {
  if (seconds == 0) {
    return "-";
  }
  auto time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  char text[32];
  if (gmtime_r(&time, &utc) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d", &utc) == 0) {
    return std::to_string(seconds);
  }
  return text;
}

std::string RecordTables::amount(double value) {
  char text[64];
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else {
    std::snprintf(text, sizeof text, "%.2f", value);
  }
  return text;
}

Table RecordTables::ngos(const std::vector<std::shared_ptr<NGO>>& ngos) {
  Table table({"ID", "NAME", "URL", "DESCRIPTION"});
  table.keepWhole(0);
  for (const auto& ngo : ngos) {
    table.addRow({ngo->id, ngo->name, orDash(ngo->url), orDash(ngo->description)});
  }
  return table;
}

Table RecordTables::campaigns(const std::vector<std::shared_ptr<Campaign>>& campaigns) {
  Table table({"ID", "NAME", "STATUS", "CATEGORIES", "CURRENCY", "OBJECTIVE", "DONATED", "DONORS"});
  table.keepWhole(0);
  for (const auto& c : campaigns) {
    table.addRow({c->id, orDash(c->texts->name), statusText(*c), categories(*c),
                  orDash(c->currency), std::to_string(c->collection_objective->total),
                  amount(c->counters->donated), std::to_string(c->counters->donors)});
  }
  return table;
}

Table RecordTables::campaign(const Campaign& c) {
  Table table;
  table.keepWhole(0);
  auto place = joined({c.location->city_name, c.location->country_code});
  table.addRow({"id", c.id});
  table.addRow({"alias", orDash(c.alias)});
  table.addRow({"ngo", c.ngo_id});
  table.addRow({"name", orDash(c.texts->name)});
  table.addRow({"status", statusText(c)});
  table.addRow({"categories", categories(c)});
  table.addRow({"currency", orDash(c.currency)});
  table.addRow({"objective", std::to_string(c.collection_objective->total)});
  table.addRow({"donated", amount(c.counters->donated)});
  table.addRow({"donors", std::to_string(c.counters->donors)});
  table.addRow({"location", place});
  table.addRow({"runs", date(c.starting_date) + " to " + date(c.ending_date)});
  table.addRow({"languages", joined(c.languages)});
  table.addRow({"summary", orDash(c.texts->resume_short)});
  table.addRow({"page", orDash(c.texts->donivera_url)});
  return table;
}

Table RecordTables::donation(const DonationResponse& d) {
  Table table;
  table.keepWhole(0);
  table.addRow({"id", d.id});
  table.addRow({"amount", std::to_string(d.amount)});
  table.addRow({"currency", orDash(d.currency)});
  table.addRow({"order code", orDash(d.order_code)});
  table.addRow({"campaign donated", amount(d.campaign_counters->total_donated)});
  table.addRow({"campaign target", std::to_string(d.campaign_counters->target)});
  return table;
}

std::string RecordTables::error(const ErrorBody& error, const std::string& requestName) {
  std::string out = "donivera: " + requestName + " failed: " + std::to_string(error.code);
  if (!error.type.empty()) {
    out += " " + error.type;
  }
  if (!error.message.empty()) {
    out += ": " + error.message;
  } else if (error.code == 408 && error.type.empty()) {
    // The library's own document for an exchange that got no answer carries no server text.
    out += ": no answer from the server (time-out or no connection)";
  }
  out = Terminal::printable(out) + "\n";
  if (!error.request_id.empty()) {
    out += Terminal::printable("  request id: " + error.request_id) + "\n";
  }
  for (const auto& field : error.fields) {
    out += Terminal::printable("  " + field->field + ": " + field->description) + "\n";
  }
  return out;
}

} // namespace donivera::cli
