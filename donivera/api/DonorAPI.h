// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/api/AsyncResponseProtocol.h"
#include "donivera/api/Donation.h"
#include "donivera/api/DonorInfo.h"
#include "donivera/api/DonorListener.h"
#include "donivera/api/JsonResponse.h"
#include "donivera/api/RequestType.h"
#include "donivera/api/Url.h"

#include <cstddef>
#include <memory>
#include <string>

namespace donivera {

/// The REST API client: lists NGOs and campaigns, fetches a campaign, adds and cancels donations
/// and requests tax certificates. Every operation builds its address (and body) on the calling
/// thread, hands the exchange to the background queue and returns at once; the answer, or an
/// error, arrives later at the listener. Identifiers and paging values go out as given; -1 leaves
/// a paging value out.
///
/// Get the process-wide client from `DoniveraSDK::getAPIClient(listener)`, or make your own with
/// `std::make_shared<DonorAPI>(listener)`: requests keep the client alive until they have been
/// delivered, which needs the shared ownership (without it an operation throws
/// `std::bad_weak_ptr`). The client keeps its listener alive for its own life.
///
/// Each delivery writes two console lines, the answer's body then its request type, and then calls
/// exactly one listener operation.
///
/// @par Thread safety
/// Any thread may call any operation, many at once. The listener is called on background threads
/// (see DonorListener).
class DonorAPI : public AsyncResponseProtocol, public std::enable_shared_from_this<DonorAPI> {
public:
  /// `listener` must not be null.
  explicit DonorAPI(std::shared_ptr<DonorListener> listener);
  ~DonorAPI() override;
  DonorAPI(const DonorAPI&) = delete;
  DonorAPI& operator=(const DonorAPI&) = delete;

  /// GET_NGOS: /v3/ngos with the given paging.
  virtual void getAvailableNGOs(std::ptrdiff_t offset, std::ptrdiff_t limit);
  /// The same without an offset: the first `limit` NGOs.
  virtual void getAvailableNGOs(std::ptrdiff_t limit);
  /// The same without paging: the page the server chooses.
  virtual void getAvailableNGOs();

  /// GET_CAMPAIGNS: the campaigns of one NGO, with the given paging.
  virtual void getAvailableCampaigns(const std::string& ngoId, std::ptrdiff_t offset,
                                     std::ptrdiff_t limit);
  /// The same without an offset: the NGO's first `limit` campaigns.
  virtual void getAvailableCampaigns(const std::string& ngoId, std::ptrdiff_t limit);
  /// The same without paging: the page the server chooses.
  virtual void getAvailableCampaigns(const std::string& ngoId);

  /// CAMPAIGN_DETAILS: one campaign of one NGO.
  virtual void getCampaignDetails(const std::string& ngoId, const std::string& campaignId);

  /// ADD_DONATION: registers the donation (its body text is written now, on this thread).
  virtual void addDonation(const Donation& donation);

  /// CANCEL_DONATION: cancels a donation by the identifier the server gave it.
  virtual void cancelDonation(const std::string& donationId);

  /// REQUEST_CERTIFICATE: asks for the donor's tax certificate.
  virtual void requestCertificate(const DonorInfo& donor);

  /// Delivers one finished exchange to the listener; called by the background runner. A response
  /// is an error when its status is not 200 or 201, or when its body is a JSON object with an
  /// "error" member; errors go to `onError`, everything else to the success operation of its type.
  void sendResponse(std::shared_ptr<JsonResponse> response, RequestType requestType) override;

private:
  virtual void request(RequestType type, const Url& url, const std::string& jsonString);

  // The parser and the address builder stay in the source, out of the host's includes.
  struct Parts;

  const std::shared_ptr<DonorListener> listener;
  const std::unique_ptr<const Parts> parts_;
};

} // namespace donivera
