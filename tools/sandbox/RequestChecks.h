// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Catalogue.h"

#include <cstdint>
#include <optional>
#include <string>

namespace donivera::sandbox {

/// The member checks that the API and the page helpers share, so that both refuse alike.
class RequestChecks {
public:
  // A billion euros in cents: far above any real donation, far below where sums could overflow.
  static constexpr std::int64_t kMaxAmount = 100'000'000'000;

  /// A whole, positive amount of cents under `key`; otherwise names what is wrong in `fields`.
  static std::optional<std::int64_t> amount(const Json& obj, const char* key, Json& fields);
  /// A non-blank text under `key`; otherwise names what is wrong in `fields`.
  static std::optional<std::string> requiredText(const Json& obj, const char* key, Json& fields);
};

} // namespace donivera::sandbox
