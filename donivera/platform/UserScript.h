// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace donivera::platform {

/// A script a web view runs in every document it loads afterwards.
struct UserScript {
  /// When the script runs: before the page's own scripts, or once the document is parsed.
  enum class InjectionTime { AtDocumentStart, AtDocumentEnd };

  /// The JavaScript text.
  std::string source;
  /// When it runs in each document.
  InjectionTime injectionTime = InjectionTime::AtDocumentStart;
  /// Whether it runs in the top document only, not in frames.
  bool forMainFrameOnly = true;

  /// Equal when all three values are.
  friend bool operator==(const UserScript&, const UserScript&) = default;
};

} // namespace donivera::platform
