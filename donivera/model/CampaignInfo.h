// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace donivera {

/// The descriptive texts of a campaign, in the language the server chose.
///
/// @par Thread safety
/// A plain record: any thread may read it; writers need the host's own synchronisation.
class CampaignInfo {
public:
  /// The full name.
  std::string name;
  /// A short name, for lists.
  std::string name_short;
  /// A summary.
  std::string resume;
  /// A shorter summary, for lists.
  std::string resume_short;
  /// What the campaign does.
  std::string activities;
  /// What it aims at.
  std::string objectives;
  /// What it brings to the people it reaches.
  std::string benefits;
  /// The line that asks for a donation.
  std::string call_to_action;
  /// The campaign's page on the Donivera site.
  std::string donivera_url;
};

} // namespace donivera
