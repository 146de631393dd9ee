// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/api/Url.h"
#include "donivera/api/UrlComponents.h"

#include <cstddef>
#include <string>

namespace donivera {

/// Builds the address of every REST API operation on the current environment's API host
/// (production or sandbox, read from the shared facade at each call). Identifiers are escaped as
/// single path segments, so "/" or ".." inside one cannot reach another resource.
///
/// @par Thread safety
/// Holds only constants; one instance may be used from any number of threads at once.
class UrlManager {
public:
  /// Sets the name constants below.
  UrlManager();
  virtual ~UrlManager();

  /// The paging query name "offset": how many records to skip.
  const std::string OFFSET;
  /// The paging query name "limit": the most records in one page.
  const std::string LIMIT;
  /// "donations", the path segment of adding and cancelling a donation.
  const std::string DONATION_PATH;
  /// "ngos", the path segment of the NGO list and of everything under one NGO.
  const std::string NGOS_PATH;
  /// "campaigns", the path segment of an NGO's campaigns.
  const std::string CAMPAIGNS_PATH;
  /// "certificates", the path segment of a tax certificate request.
  const std::string CERTIFICATES_PATH;

  /// /v3/ngos with the paging query; -1 leaves a paging value out.
  virtual Url getNGOsUrl(std::ptrdiff_t offset = -1, std::ptrdiff_t limit = -1) const;
  /// /v3/ngos/{ngoId}/campaigns with the paging query; writes the address to the console.
  virtual Url getCampaignsUrl(const std::string& ngoId, std::ptrdiff_t offset = -1,
                              std::ptrdiff_t limit = -1) const;
  /// /v3/ngos/{ngoId}/campaigns/{campId}
  virtual Url campaignDetailsUrl(const std::string& ngoId, const std::string& campId) const;
  /// /v3/donations
  virtual Url addDonationUrl() const;
  /// /v3/donations/{donationId}
  virtual Url cancelDonationUrl(const std::string& donationId) const;
  /// /v3/certificates
  virtual Url requestCertificateUrl() const;
  /// https://{current API host}/v3/ as unfinished parts.
  virtual UrlComponents getBasicURLComponents() const;

private:
  virtual std::string getAuthorityUrl() const;

  Url finish(const std::string& tail) const;
  UrlComponents withPaging(const std::string& tail, std::ptrdiff_t offset,
                           std::ptrdiff_t limit) const;
};

} // namespace donivera
