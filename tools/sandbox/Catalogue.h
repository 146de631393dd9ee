// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace donivera::sandbox {

using Json = nlohmann::ordered_json;

/// One campaign as the seed data describes it, with the few values the server reasons about
/// pulled out of the JSON.
struct CampaignEntry {
  Json json; // the answer shape, counters as seeded
  std::string id;
  std::string ngoId;
  std::string currency;
  std::string status;
  std::int64_t target = 0;
  std::int64_t seedDonors = 0;
  double seedDonated = 0;
  // The answer text around the live counters, made once: copying and writing the JSON on every
  // request cost more than everything else a GET does.
  std::string textBefore;
  std::string textAfter;

  bool takesDonations() const { return status == "active"; }
};

/// The read-only catalogue: NGOs, their campaigns and which widget shows which campaign.
/// Loaded once at start; safe to read from any thread afterwards.
class Catalogue {
public:
  // Campaign lists point into campaigns_, so a copy would dangle; moving keeps the buffers.
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;
  Catalogue(Catalogue&&) = default;
  Catalogue& operator=(Catalogue&&) = default;

  /// Reads and checks a catalogue file; throws std::runtime_error saying what is wrong.
  static Catalogue load(const std::string& path);
  static Catalogue fromJson(const Json& doc);
  /// The catalogue the sandbox carries: 6 NGOs and 24 campaigns.
  static Catalogue builtIn();

  /// Media locations in the data say "{base}" for the server's own origin, known only once the
  /// port is.
  void rebase(const std::string& origin);

  const std::vector<Json>& ngos() const { return ngos_; }
  /// Each NGO as answer text, in catalogue order.
  const std::vector<std::string>& ngoTexts() const { return ngoTexts_; }
  const Json* findNgo(const std::string& id) const;
  const std::vector<const CampaignEntry*>& campaignsOf(const std::string& ngoId) const;
  const CampaignEntry* findCampaign(const std::string& id) const;
  const std::vector<CampaignEntry>& campaigns() const { return campaigns_; }

  /// The campaign a widget id shows: the data's "widgets" map, else the first active campaign.
  const CampaignEntry* campaignForWidget(const std::string& widgetId) const;

private:
  Catalogue() = default;
  void index();
  void prepareTexts();

  std::vector<Json> ngos_;
  std::vector<std::string> ngoTexts_;
  std::vector<CampaignEntry> campaigns_;
  std::map<std::string, std::string> widgets_;
  std::map<std::string, std::size_t> ngoIndex_;
  std::map<std::string, std::size_t> campaignIndex_;
  std::map<std::string, std::vector<const CampaignEntry*>> byNgo_;
};

} // namespace donivera::sandbox
