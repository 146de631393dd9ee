// SPDX-License-Identifier: Apache-2.0
#include "RequestChecks.h"

namespace donivera::sandbox {

// Each check looks up one member and either returns its value or writes one message into `fields`
// under the same key and returns nothing, so a caller can run several checks and report the
// failures together. A missing member and a null one count alike.
std::optional<std::int64_t> RequestChecks::amount(const Json& obj, const char* key, Json& fields) {
  auto it = obj.find(key);
  const char* wrong = nullptr;
  std::int64_t out = 0;
  if (it == obj.end() || it->is_null()) {
    wrong = "is required";
  } else if (it->is_number_unsigned()) {
    // Compared while still unsigned: 2^63 cast to a signed 64-bit value would turn negative and be
    // called not positive instead of too large.
    if (it->get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxAmount)) {
      wrong = "is larger than the sandbox takes";
    }
    out = static_cast<std::int64_t>(it->get<std::uint64_t>());
  } else if (it->is_number_integer()) {
    out = it->get<std::int64_t>();
  } else {
    wrong = "must be a whole number of cents";
  }
  if (wrong == nullptr && out <= 0) {
    wrong = "must be positive";
  } else if (wrong == nullptr && out > kMaxAmount) {
    wrong = "is larger than the sandbox takes";
  }
  if (wrong != nullptr) {
    fields[key] = wrong;
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> RequestChecks::requiredText(const Json& obj, const char* key,
                                                       Json& fields) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    fields[key] = "is required";
    return std::nullopt;
  }
  if (!it->is_string()) {
    fields[key] = "must be a string";
    return std::nullopt;
  }
  auto value = it->get<std::string>();
  // Blank text counts as missing, but text that passes is returned untrimmed.
  if (value.find_first_not_of(" \t\r\n") == std::string::npos) {
    fields[key] = "is required";
    return std::nullopt;
  }
  return value;
}

} // namespace donivera::sandbox
