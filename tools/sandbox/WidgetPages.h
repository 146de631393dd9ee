// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Catalogue.h"
#include "StateFile.h"

#include <map>
#include <optional>
#include <string>

namespace donivera::sandbox {

/// What a widget page needs to know to render: its query and what the server knows about it.
struct PageContext {
  std::map<std::string, std::string> query;
  bool widgetKnown = false;
  const CampaignEntry* campaign = nullptr; // the widget's campaign; null for an unknown widget
  Counters counters;
  std::optional<DonationRecord> pending; // confirm page: the widget's standing donation
};

/// The two widget pages, self-contained HTML with inline style and script.
class WidgetPages {
public:
  static std::string initial(const PageContext& ctx);
  static std::string confirm(const PageContext& ctx);

  /// The page's language for a widget `lang` value: SPA or ENG, anything else falling back to ENG.
  static std::string language(const std::string& lang);
  /// The text under `key` in that language.
  static std::string text(const std::string& language, const std::string& key);

  /// `s` with the characters that mean something in HTML or XML text escaped as entities.
  static std::string escapeMarkup(const std::string& s);
};

} // namespace donivera::sandbox
