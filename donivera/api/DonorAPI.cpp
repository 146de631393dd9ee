// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/DonorAPI.h"

#include "donivera/api/AsyncClient.h"
#include "donivera/api/JSONParser.h"
#include "donivera/api/UrlManager.h"
#include "donivera/core/Diagnostics.h"
#include "donivera/model/ResponseParser.h"
#include "donivera/platform/internal/JsonDocument.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace donivera {
namespace {

using platform::JsonDocument;
using platform::JsonNode;

bool hasMember(const JsonNode& node, std::string_view name) {
  bool found = false;
  node.forEachMember([&](std::string_view member, const JsonNode&) { found |= member == name; });
  return found;
}

// A member named "error" must spell the word out or escape one of its letters; a body with
// neither cannot have one, which spares most answers a parse just to look.
bool mayNameError(std::string_view body) {
  return body.find("error") != std::string_view::npos || body.find('\\') != std::string_view::npos;
}

// The list's "total": numbers and numeric texts count, anything else reads as 0.
std::ptrdiff_t totalOf(const JsonNode& root) {
  const JsonNode total = root["total"];
  const auto kind = total.kind();
  return kind == JsonNode::Kind::Number || kind == JsonNode::Kind::String ? total.integerValue()
                                                                          : 0;
}

} // namespace

struct DonorAPI::Parts {
  ResponseParser parser;
  UrlManager urls;
};

DonorAPI::DonorAPI(std::shared_ptr<DonorListener> listener)
    : listener(std::move(listener)), parts_(std::make_unique<const Parts>()) {
  if (!this->listener) {
    throw std::invalid_argument("DonorAPI needs a listener");
  }
}

DonorAPI::~DonorAPI() = default;

void DonorAPI::request(RequestType type, const Url& url, const std::string& jsonString) {
  // The runner holds this client until it has delivered; our reference ends here.
  std::make_shared<AsyncClient>(shared_from_this())->asyncRequest(type, url, jsonString);
}

void DonorAPI::getAvailableNGOs(std::ptrdiff_t offset, std::ptrdiff_t limit) {
  request(RequestType::GET_NGOS, parts_->urls.getNGOsUrl(offset, limit), "");
}

void DonorAPI::getAvailableNGOs(std::ptrdiff_t limit) {
  getAvailableNGOs(-1, limit);
}

void DonorAPI::getAvailableNGOs() {
  getAvailableNGOs(-1, -1);
}

void DonorAPI::getAvailableCampaigns(const std::string& ngoId, std::ptrdiff_t offset,
                                     std::ptrdiff_t limit) {
  request(RequestType::GET_CAMPAIGNS, parts_->urls.getCampaignsUrl(ngoId, offset, limit), "");
}

void DonorAPI::getAvailableCampaigns(const std::string& ngoId, std::ptrdiff_t limit) {
  getAvailableCampaigns(ngoId, -1, limit);
}

void DonorAPI::getAvailableCampaigns(const std::string& ngoId) {
  getAvailableCampaigns(ngoId, -1, -1);
}

void DonorAPI::getCampaignDetails(const std::string& ngoId, const std::string& campaignId) {
  request(RequestType::CAMPAIGN_DETAILS, parts_->urls.campaignDetailsUrl(ngoId, campaignId), "");
}

void DonorAPI::addDonation(const Donation& donation) {
  const Url url = parts_->urls.addDonationUrl();
  request(RequestType::ADD_DONATION, url, JSONParser().toJson(donation));
}

void DonorAPI::cancelDonation(const std::string& donationId) {
  request(RequestType::CANCEL_DONATION, parts_->urls.cancelDonationUrl(donationId), "");
}

void DonorAPI::requestCertificate(const DonorInfo& donor) {
  const Url url = parts_->urls.requestCertificateUrl();
  request(RequestType::REQUEST_CERTIFICATE, url, JSONParser().toJson(donor));
}

void DonorAPI::sendResponse(std::shared_ptr<JsonResponse> response, RequestType) {
  // The response carries the type it was made for; the argument is the same value.
  const std::string& body = response->getBody();
  const RequestType type = response->getType();
  writeDiagnosticLine("DonorAPI Response received. body = " + body);
  writeDiagnosticLine("DonorAPI Response received. request: " + std::string(toString(type)));

  try {
    const auto status = response->getStatus();
    // Parsed once here when it tells an error apart or carries the list total, and handed on.
    std::optional<JsonDocument> document;
    if (mayNameError(body) || type == RequestType::GET_CAMPAIGNS) {
      document = JsonDocument::parse(body);
    }
    const bool failed = (status != 200 && status != 201) ||
                        (document && document->root().kind() == JsonNode::Kind::Object &&
                         hasMember(document->root(), "error"));
    if (failed) {
      auto error = parts_->parser.parseError(body);
      error->delivery = response->getDelivery();
      listener->onError(std::move(error), type);
      return;
    }
    switch (type) {
    case RequestType::GET_NGOS:
      listener->onNGOsReceived(parts_->parser.parseNGOs(body));
      break;
    case RequestType::GET_CAMPAIGNS:
      listener->onCampaignsReceived(parts_->parser.parseCampaignList(document->root()),
                                    totalOf(document->root()));
      break;
    case RequestType::CAMPAIGN_DETAILS:
      listener->onCampaignDetailsReceived(parts_->parser.parseCampaign(body));
      break;
    case RequestType::ADD_DONATION:
      listener->onDonationAdded(parts_->parser.parseDonationResponse(body));
      break;
    case RequestType::CANCEL_DONATION:
      listener->onDonationCancelled(parts_->parser.parseDonationResponse(body));
      break;
    case RequestType::REQUEST_CERTIFICATE:
      listener->onCertificateReceived(parts_->parser.parseCertificateResponse(body));
      break;
    }
  } catch (const std::exception& e) {
    writeDiagnosticLine("DonorAPI listener failed on " + std::string(toString(type)) + ": " +
                        e.what());
  } catch (...) {
    writeDiagnosticLine("DonorAPI listener failed on " + std::string(toString(type)) +
                        " with an unknown exception");
  }
}

} // namespace donivera
