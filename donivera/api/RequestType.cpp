// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/RequestType.h"

namespace donivera {

// Names a request type through a view of a string literal, which stays valid for the whole run.
std::string_view toString(RequestType type) noexcept {
  switch (type) {
  case RequestType::GET_NGOS:
    return "GET_NGOS";
  case RequestType::GET_CAMPAIGNS:
    return "GET_CAMPAIGNS";
  case RequestType::CAMPAIGN_DETAILS:
    return "CAMPAIGN_DETAILS";
  case RequestType::ADD_DONATION:
    return "ADD_DONATION";
  case RequestType::CANCEL_DONATION:
    return "CANCEL_DONATION";
  case RequestType::REQUEST_CERTIFICATE:
    return "REQUEST_CERTIFICATE";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "UNKNOWN";
}

} // namespace donivera
