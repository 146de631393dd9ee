// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/api/RequestType.h"
#include "donivera/model/Campaign.h"
#include "donivera/model/DonationResponse.h"
#include "donivera/model/ErrorBody.h"
#include "donivera/model/NGO.h"

#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace donivera::cli {

/// One API answer as the listener received it: one alternative per listener operation.
struct CampaignPage {
  std::vector<std::shared_ptr<Campaign>> campaigns;
  // Held apart from campaigns.size(), so the two can differ when the page is only part of the
  // result.
  std::ptrdiff_t total = 0;
};
// Holds the same kind of pointer as DonationCancelled. The two types keep an added donation and a
// cancelled one apart for whoever visits the variant.
struct DonationAdded {
  std::shared_ptr<DonationResponse> donation;
};
struct DonationCancelled {
  std::shared_ptr<DonationResponse> donation;
};
struct Certificate {
  std::string request;
};
// One alternative serves the failures of different requests, so requestType has to travel with the
// body.
struct ApiError {
  std::shared_ptr<ErrorBody> error;
  RequestType requestType;
};
using ListenerAnswer =
    std::variant<std::vector<std::shared_ptr<NGO>>, CampaignPage, std::shared_ptr<Campaign>,
                 DonationAdded, DonationCancelled, Certificate, ApiError>;

} // namespace donivera::cli
