// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/model/ErrorBody.h"
#include "donivera/api/RequestType.h"
#include "donivera/model/Campaign.h"
#include "donivera/model/DonationResponse.h"
#include "donivera/model/NGO.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace donivera {

/// What the host implements to receive the answers of DonorAPI: exactly one of these operations
/// is called for every request, a success operation or `onError`.
///
/// @par Thread safety
/// Every operation is called on a background thread of the library, never on the user-interface
/// thread, and for several requests on several threads at once, in the order the exchanges finish.
/// Protect your own state, and move to your UI thread before touching views. An exception thrown
/// out of an operation is caught and logged; the library goes on delivering.
class DonorListener {
public:
  virtual ~DonorListener() = default;

  /// A GET_NGOS answer, NGOs in the server's order.
  virtual void onNGOsReceived(std::vector<std::shared_ptr<NGO>> ngos) = 0;
  /// A GET_CAMPAIGNS answer: this page of campaigns and the server's "total" of the whole list
  /// (0 when the answer has none).
  virtual void onCampaignsReceived(std::vector<std::shared_ptr<Campaign>> campaigns,
                                   std::ptrdiff_t total) = 0;
  /// A CAMPAIGN_DETAILS answer.
  virtual void onCampaignDetailsReceived(std::shared_ptr<Campaign> campaign) = 0;
  /// An ADD_DONATION answer.
  virtual void onDonationAdded(std::shared_ptr<DonationResponse> donation) = 0;
  /// A CANCEL_DONATION answer.
  virtual void onDonationCancelled(std::shared_ptr<DonationResponse> donation) = 0;
  /// A REQUEST_CERTIFICATE answer: the server's "request" text.
  virtual void onCertificateReceived(std::string certificate) = 0;
  /// A failed request: an HTTP status other than 200 or 201 (408 when no answer came), or an
  /// answer that is an object with an "error" member. `requestType` says which request failed.
  virtual void onError(std::shared_ptr<ErrorBody> error, RequestType requestType) = 0;
};

} // namespace donivera
