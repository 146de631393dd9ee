// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/UrlManager.h"

#include "donivera/platform/internal/PercentEncoding.h"
#include "donivera/core/Diagnostics.h"
#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/core/Settings.h"

namespace donivera {
namespace {

// Builds each address in two steps: getBasicURLComponents supplies https, the host and "/v3/",
// then finish or withPaging appends a tail. The host is looked up on each call, so switching the
// environment affects the next address and not those already built. Identifiers are escaped one by
// one before they are joined with "/", so the slashes between segments stay real separators.
constexpr std::ptrdiff_t kNotGiven = -1;

std::string segment(const std::string& identifier) {
  return platform::encodePathSegment(identifier);
}

} // namespace

UrlManager::UrlManager()
    : OFFSET("offset"), LIMIT("limit"), DONATION_PATH("donations"), NGOS_PATH("ngos"),
      CAMPAIGNS_PATH("campaigns"), CERTIFICATES_PATH("certificates") {}

UrlManager::~UrlManager() = default;

std::string UrlManager::getAuthorityUrl() const {
  return DoniveraSDK::sharedInstance().productionMode() ? Settings::apiHost()
                                                        : Settings::sandboxApiHost();
}

UrlComponents UrlManager::getBasicURLComponents() const {
  UrlComponents components;
  components.scheme = "https";
  components.host = getAuthorityUrl();
  components.setPath("/v3/");
  return components;
}

// The tail is already escaped: constants need nothing, identifiers are escaped one segment each.
Url UrlManager::finish(const std::string& tail) const {
  auto components = getBasicURLComponents();
  // The tail must not go through setPath, which would escape its percent signs again. For the
  // donation "a b" the tail is "donations/a%20b" and the path becomes "/v3/donations/a%20b".
  components.setPercentEncodedPath(components.percentEncodedPath() + tail);
  return components.url();
}

UrlComponents UrlManager::withPaging(const std::string& tail, std::ptrdiff_t offset,
                                     std::ptrdiff_t limit) const {
  auto components = getBasicURLComponents();
  components.setPercentEncodedPath(components.percentEncodedPath() + tail);
  std::vector<UrlComponents::QueryItem> items;
  // Only -1 drops the item; 0 and other negative numbers are written out as they are.
  if (offset != kNotGiven) {
    items.emplace_back(OFFSET, std::to_string(offset));
  }
  if (limit != kNotGiven) {
    items.emplace_back(LIMIT, std::to_string(limit));
  }
  // The list is set even when it is empty, so an address without paging values still ends in "?",
  // as in "/v3/ngos?".
  components.queryItems = std::move(items);
  return components;
}

Url UrlManager::getNGOsUrl(std::ptrdiff_t offset, std::ptrdiff_t limit) const {
  return withPaging(NGOS_PATH, offset, limit).url();
}

Url UrlManager::getCampaignsUrl(const std::string& ngoId, std::ptrdiff_t offset,
                                std::ptrdiff_t limit) const {
  auto url =
      withPaging(NGOS_PATH + "/" + segment(ngoId) + "/" + CAMPAIGNS_PATH, offset, limit).url();
  writeDiagnosticLine(url.absoluteString());
  return url;
}

Url UrlManager::campaignDetailsUrl(const std::string& ngoId, const std::string& campId) const {
  return finish(NGOS_PATH + "/" + segment(ngoId) + "/" + CAMPAIGNS_PATH + "/" + segment(campId));
}

Url UrlManager::addDonationUrl() const {
  return finish(DONATION_PATH);
}

Url UrlManager::cancelDonationUrl(const std::string& donationId) const {
  return finish(DONATION_PATH + "/" + segment(donationId));
}

Url UrlManager::requestCertificateUrl() const {
  return finish(CERTIFICATES_PATH);
}

} // namespace donivera
