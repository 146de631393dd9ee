// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/JSONParser.h"

#include <string_view>

#include "donivera/api/internal/JsonWriter.h"

namespace donivera {
namespace {

using internal::JsonWriter;

// The member lists stand in for reflection: one line per field, in declaration order.
std::string write(const Donation& d, JsonWriter::Layout layout) {
  // The order of these calls is the order of the members in the text, and each literal is the key
  // the server reads, so renaming a C++ field must not change its literal.
  return JsonWriter(layout)
      .text("campaign_id", d.campaign_id)
      .text("currency", d.currency)
      .text("order_code", d.order_code)
      .integer("amount", d.amount)
      .finish();
}

// A field added to DonorInfo stays out of the JSON until it gets a line here. Empty fields are
// written too, as "".
std::string write(const DonorInfo& d, JsonWriter::Layout layout) {
  return JsonWriter(layout)
      .text("donation_id", d.donation_id)
      .text("donor_name", d.donor_name)
      .text("donor_lastname", d.donor_lastname)
      .text("donor_email", d.donor_email)
      .text("donor_documentNumber", d.donor_documentNumber)
      .text("donor_directionType", d.donor_directionType)
      .text("donor_directionName", d.donor_directionName)
      .text("donor_directionNumber", d.donor_directionNumber)
      .text("donor_stairs", d.donor_stairs)
      .text("donor_floor", d.donor_floor)
      .text("donor_door", d.donor_door)
      .text("donor_phone", d.donor_phone)
      .text("donor_postalCode", d.donor_postalCode)
      .text("donor_city", d.donor_city)
      .text("donor_province", d.donor_province)
      .text("donor_country", d.donor_country)
      .text("donor_companyName", d.donor_companyName)
      .finish();
}

// Makes one left-to-right pass and never rescans what it wrote, so "{{[" with "{[" to "[" gives
// "{[" and not "[". `from` must not be empty: an empty match would leave `start` in place and the
// loop would not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start).append(to);
    start = at + from.size();
  }
  // Copies what follows the last match; without a match `start` is still 0 and this is the whole
  // text.
  out.append(text, start);
  return out;
}

// Kept because the server has always received the text this way, even though it also rewrites
// such pairs inside text values.
std::string listReplacements(std::string text) {
  // "{[]}" becomes "[]}" and then "[]". The records hold no lists, so the object's own braces
  // never touch a square bracket and stay. Only braces are dropped, which leaves quotes and
  // escapes intact.
  return replaceAll(replaceAll(std::move(text), "{[", "["), "]}", "]");
}

} // namespace

JSONParser::JSONParser() = default;
JSONParser::~JSONParser() = default;

std::string JSONParser::toJson(const Donation& object) const {
  return listReplacements(write(object, JsonWriter::Layout::Compact));
}

std::string JSONParser::toJson(const DonorInfo& object) const {
  return listReplacements(write(object, JsonWriter::Layout::Compact));
}

std::string JSONParser::toJsonPretty(const Donation& object) const {
  return listReplacements(write(object, JsonWriter::Layout::Pretty));
}

std::string JSONParser::toJsonPretty(const DonorInfo& object) const {
  return listReplacements(write(object, JsonWriter::Layout::Pretty));
}

} // namespace donivera
