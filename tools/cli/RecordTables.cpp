// SPDX-License-Identifier: Apache-2.0
#include "RecordTables.h"

#include "Money.h"
#include "Terminal.h"

#include <ctime>

namespace donivera::cli {

namespace {

std::string orDash(const std::string& text) {
  return text.empty() ? "-" : text;
}

// Empty texts are skipped, and the separator depends on what `out` already holds, so {"", "a",
// "b"} gives "a, b" with no stray comma. A list with nothing to show becomes "-".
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

// Green for a campaign that takes donations or has its money, yellow for one that waits, red for
// one that stopped.
std::string statusColour(const std::string& status) {
  if (status == "active" || status == "funded") {
    return "32";
  }
  if (status == "ready" || status == "suspended") {
    return "33";
  }
  // The words are matched exactly: "-" and the title "STATUS", which the table also passes to its
  // styler, end up here with "" and stay uncoloured.
  return status == "cancelled" ? "31" : "";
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
  // Both steps can fail: gmtime_r returns null when the year does not fit in tm, and strftime
  // returns 0 when the text does not fit in the buffer. The raw number is then shown in place of a
  // date.
  if (gmtime_r(&time, &utc) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d", &utc) == 0) {
    return std::to_string(seconds);
  }
  return text;
}

Table RecordTables::ngos(const std::vector<std::shared_ptr<NGO>>& ngos) {
  Table table({"ID", "NAME", "URL", "DESCRIPTION"});
  // The indexes follow the header order above: ID and URL stay uncut, while NAME and DESCRIPTION
  // give way.
  table.keepWhole(0);
  table.keepWhole(2);
  for (const auto& ngo : ngos) {
    table.addRow({ngo->id, ngo->name, orDash(ngo->url), orDash(ngo->description)});
  }
  return table;
}

Table RecordTables::campaigns(const std::vector<std::shared_ptr<Campaign>>& campaigns) {
  Table table({"ID", "NAME", "STATUS", "CATEGORIES", "OBJECTIVE", "DONATED", "DONORS"});
  // Columns 0, 4 and 5 are ID, OBJECTIVE and DONATED; a sum cut short could be misread. Moving a
  // column means changing these indexes and the one in the styler below.
  table.keepWhole(0);
  table.keepWhole(4);
  table.keepWhole(5);
  for (const auto& c : campaigns) {
    table.addRow({c->id, orDash(c->texts->name), statusText(*c), categories(*c),
                  Money::text(c->collection_objective->total, c->currency),
                  Money::text(static_cast<double>(c->counters->donated), c->currency),
                  std::to_string(c->counters->donors)});
  }
  table.style([](const std::vector<std::string>& row, std::size_t column) {
    // row[2] is the full status even when the printed cell was cut, so the colour does not depend
    // on the width.
    return column == 2 ? statusColour(row[2]) : std::string();
  });
  return table;
}

Table RecordTables::campaign(const Campaign& c) {
  Table table;
  // Without headers the first row sets the column count to two: the label, never cut, and the
  // value. Rows added with `true` keep their value whole as well.
  table.keepWhole(0);
  // An empty city or country is left out together with its comma; "-" when both are empty.
  auto place = joined({c.location->city_name, c.location->country_code});
  table.addRow({"id", c.id}, true);
  table.addRow({"alias", orDash(c.alias)}, true);
  table.addRow({"ngo", c.ngo_id}, true);
  table.addRow({"name", orDash(c.texts->name)});
  table.addRow({"status", statusText(c)});
  table.addRow({"categories", categories(c)});
  table.addRow({"currency", orDash(c.currency)});
  table.addRow({"objective", Money::text(c.collection_objective->total, c.currency)}, true);
  table.addRow({"donated", Money::text(static_cast<double>(c.counters->donated), c.currency)},
               true);
  table.addRow({"donors", std::to_string(c.counters->donors)});
  table.addRow({"location", place});
  table.addRow({"runs", date(c.starting_date) + " to " + date(c.ending_date)});
  table.addRow({"languages", joined(c.languages)});
  table.addRow({"summary", orDash(c.texts->resume_short)});
  table.addRow({"page", orDash(c.texts->donivera_url)}, true);
  table.style([](const std::vector<std::string>& row, std::size_t column) {
    // The label in column 0 picks out the status row, so rows may move, but renaming this label
    // would drop the colour.
    return column == 1 && row[0] == "status" ? statusColour(row[1]) : std::string();
  });
  return table;
}

Table RecordTables::donation(const DonationResponse& d) {
  Table table;
  table.keepWhole(0);
  table.addRow({"id", d.id}, true);
  table.addRow({"amount", Money::text(d.amount, d.currency)}, true);
  table.addRow({"currency", orDash(d.currency)});
  table.addRow({"order code", orDash(d.order_code)}, true);
  table.addRow({"campaign donated",
                Money::text(static_cast<double>(d.campaign_counters->total_donated), d.currency)},
               true);
  table.addRow({"campaign target", Money::text(d.campaign_counters->target, d.currency)}, true);
  return table;
}

std::string RecordTables::error(const ErrorBody& error, const std::string& requestName,
                                const FieldName& fieldName, bool colour) {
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
  // The colour and the line break are added only after printable(), because it turns ESC and line
  // breaks into spaces. The lines below follow the same order.
  out = Terminal::printable(out);
  out = (colour ? "\x1b[1;31m" + out + "\x1b[0m" : out) + "\n";
  if (!error.request_id.empty()) {
    out += Terminal::printable("  request id: " + error.request_id) + "\n";
  }
  for (const auto& field : error.fields) {
    // An empty std::function tests false: the server's own field name is then shown.
    std::string name = fieldName ? fieldName(field->field) : field->field;
    out += Terminal::printable("  " + name + ": " + field->description) + "\n";
  }
  return out;
}

} // namespace donivera::cli
