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
  std::string name;
  std::string name_short;
  std::string resume;
  std::string resume_short;
  std::string activities;
  std::string objectives;
  std::string benefits;
  std::string call_to_action;
  /// The campaign's page on the Donivera site.
  std::string donivera_url;
};

} // namespace donivera
