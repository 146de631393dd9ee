// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string_view>

namespace donivera {

/// The six operations of the REST API; travels with every request and its answer.
enum class RequestType {
  GET_NGOS,
  GET_CAMPAIGNS,
  CAMPAIGN_DETAILS,
  ADD_DONATION,
  CANCEL_DONATION,
  REQUEST_CERTIFICATE,
};

/// The member's name as spelled above, for log lines ("GET_CAMPAIGNS").
std::string_view toString(RequestType type) noexcept;

inline std::ostream& operator<<(std::ostream& os, RequestType type) {
  return os << toString(type);
}

} // namespace donivera

template <> struct std::hash<donivera::RequestType> {
  std::size_t operator()(donivera::RequestType type) const noexcept {
    return static_cast<std::size_t>(type);
  }
};
