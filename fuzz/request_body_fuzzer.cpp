// SPDX-License-Identifier: Apache-2.0
// Round trip of the request-body writer: whatever texts and amount a host fills in (a donation or a
// donor, one per input), the text the server receives parses back to the same values, members in
// declaration order. The only change allowed is the writer's rewrite of "{[" and "]}" pairs, which
// it applies inside texts too.
#include "donivera/api/Donation.h"
#include "donivera/api/DonorInfo.h"
#include "donivera/api/JSONParser.h"
#include "donivera/api/internal/Utf8.h"
#include "donivera/platform/internal/JsonDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string expectedText(const std::string& text) {
  return replaced(replaced(text, "{[", "["), "]}", "]");
}

using Members = std::vector<std::pair<std::string, std::string*>>;

// The JSON text must be an object with exactly these members, in this order, holding these texts.
// Returns the parse, for the caller's own checks of the other members.
donivera::platform::JsonDocument checkTexts(const std::string& json, const Members& members) {
  auto document = donivera::platform::JsonDocument::parse(json);
  auto root = document.root();
  auto view = root.objectView();
  check(view.size() == members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    check(view[i].name == members[i].first);
    if (members[i].second != nullptr) {
      check(view[i].value.kind() == donivera::platform::JsonNode::Kind::String);
      check(view[i].value.text() == expectedText(*members[i].second));
    }
  }
  return document;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // Hosts hand in UTF-8; the transport repairs anything else before sending, so do the same.
  auto next = [&] { return donivera::internal::toValidUtf8(input.ConsumeRandomLengthString(64)); };
  const donivera::JSONParser parser;

  // One body per input, chosen by its last byte: each run costs one write and one read.
  if (input.ConsumeBool()) {
    donivera::Donation donation(next(), next(), next(), input.ConsumeIntegral<std::int64_t>());
    const auto donationJson = parser.toJson(donation);
    const auto document = checkTexts(donationJson, {{"campaign_id", &donation.campaign_id},
                                                    {"currency", &donation.currency},
                                                    {"order_code", &donation.order_code},
                                                    {"amount", nullptr}});
    check(document.root()["amount"].int64Value() == donation.amount);
    return 0;
  }

  donivera::DonorInfo donor;
  Members members = {{"donation_id", &donor.donation_id},
                     {"donor_name", &donor.donor_name},
                     {"donor_lastname", &donor.donor_lastname},
                     {"donor_email", &donor.donor_email},
                     {"donor_documentNumber", &donor.donor_documentNumber},
                     {"donor_directionType", &donor.donor_directionType},
                     {"donor_directionName", &donor.donor_directionName},
                     {"donor_directionNumber", &donor.donor_directionNumber},
                     {"donor_stairs", &donor.donor_stairs},
                     {"donor_floor", &donor.donor_floor},
                     {"donor_door", &donor.donor_door},
                     {"donor_phone", &donor.donor_phone},
                     {"donor_postalCode", &donor.donor_postalCode},
                     {"donor_city", &donor.donor_city},
                     {"donor_province", &donor.donor_province},
                     {"donor_country", &donor.donor_country},
                     {"donor_companyName", &donor.donor_companyName}};
  for (auto& member : members) {
    *member.second = next();
  }
  checkTexts(parser.toJson(donor), members);
  return 0;
}
