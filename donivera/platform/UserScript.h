// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace donivera::platform {

/// A script a web view runs in every document it loads afterwards.
struct UserScript {
  enum class InjectionTime { AtDocumentStart, AtDocumentEnd };

  std::string source;
  InjectionTime injectionTime = InjectionTime::AtDocumentStart;
  bool forMainFrameOnly = true;

  friend bool operator==(const UserScript&, const UserScript&) = default;
};

} // namespace donivera::platform
