// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/model/ErrorBody.h"
#include "donivera/model/Campaign.h"
#include "donivera/model/DonationResponse.h"
#include "donivera/model/Media.h"
#include "donivera/model/NGO.h"
#include "donivera/platform/JsonNode.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace donivera {

/// Turns the body texts of the API's answers into records, leniently.
///
/// No operation fails or throws on anything a server sends: a body that is not JSON reads as
/// null, and a missing key, a null or a value of another kind reads as the empty text, 0, an
/// empty list or a nested record left at its defaults. Every call builds new records, at most
/// `Settings::maxAnswerElements()` records and list entries from one answer: lists stop there,
/// with one console line.
///
/// @par Thread safety
/// Holds no state: every operation may be called from any thread, on one parser from several
/// threads at once.
class ResponseParser {
public:
  ResponseParser() = default;
  virtual ~ResponseParser() = default;

  /// An NGO list answer (an array of NGO objects) into NGOs in array order. An object body gives
  /// one default NGO per member; anything else an empty list.
  virtual std::vector<std::shared_ptr<NGO>> parseNGOs(std::string_view text) const;
  /// The same from an answer already parsed. Each operation that reads a text has one of these,
  /// for a caller that has parsed the answer for its own reasons and would otherwise parse it
  /// twice.
  virtual std::vector<std::shared_ptr<NGO>> parseNGOs(const platform::JsonNode& root) const;

  /// A campaign details answer (one campaign object) into a campaign.
  virtual std::shared_ptr<Campaign> parseCampaign(std::string_view text) const;
  /// The same from an answer already parsed.
  virtual std::shared_ptr<Campaign> parseCampaign(const platform::JsonNode& root) const;

  /// A campaign list answer (an object whose "items" holds the campaigns) into campaigns in array
  /// order. Other members, such as the list total, are not read here.
  virtual std::vector<std::shared_ptr<Campaign>> parseCampaigns(std::string_view text) const;
  /// The same from an answer already parsed, for a caller that also reads the list's other
  /// members and would otherwise parse the body twice.
  virtual std::vector<std::shared_ptr<Campaign>>
  parseCampaignList(const platform::JsonNode& root) const;

  /// The answer to adding or cancelling a donation.
  virtual std::shared_ptr<DonationResponse> parseDonationResponse(std::string_view text) const;
  /// The same from an answer already parsed.
  virtual std::shared_ptr<DonationResponse>
  parseDonationResponse(const platform::JsonNode& root) const;

  /// The answer to a tax certificate request: the text of its "request" member, empty when
  /// there is none.
  virtual std::string parseCertificateResponse(std::string_view text) const;
  /// The same from an answer already parsed.
  virtual std::string parseCertificateResponse(const platform::JsonNode& root) const;

  /// An error document ({"error_code": status, "body": server text}) into an ErrorBody: the
  /// status, and whatever the server text (parsed as JSON as it stands) says in "message",
  /// "type", "request-id" and "fields".
  virtual std::shared_ptr<ErrorBody> parseError(std::string_view errorJson) const;
  /// The same from an answer already parsed.
  virtual std::shared_ptr<ErrorBody> parseError(const platform::JsonNode& root) const;

protected:
  /// One campaign object into a campaign.
  virtual std::shared_ptr<Campaign> parseCampaignObject(const platform::JsonNode& node) const;

  /// A logo object into version name to location: "original" from the top-level "location" when
  /// "type" names an image, then one entry per member of "versions" (a version called
  /// "original" replaces the top-level one).
  virtual std::unordered_map<std::string, std::string>
  parseLogos(const platform::JsonNode& json) const;

  /// A media object's members into one Media per image member (its "type" contains "image/"),
  /// in document order; other members are skipped.
  virtual std::vector<std::shared_ptr<Media>>
  parseMedia(const std::vector<platform::JsonMember>& mediaDict) const;
};

} // namespace donivera
