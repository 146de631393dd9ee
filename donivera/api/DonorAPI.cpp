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

// Turns each donor operation into a URL, a request type and, for the two sending operations, a
// JSON body, then runs it through a short-lived AsyncClient. The answer returns to this same
// object through sendResponse on a background thread, where it is parsed once and becomes exactly
// one kind of listener call: onError for a failure, otherwise the callback that matches the type.
// The listener and the parser and URL helpers are set in the constructor and shared by all
// requests, so answers to several requests may be handled at the same time.
bool hasMember(const JsonNode& node, std::string_view name) {
  bool found = false;
  // The visit goes through all members, so the result is accumulated with |=: a plain assignment
  // would let a later member overwrite an earlier match.
  node.forEachMember([&](std::string_view member, const JsonNode&) { found |= member == name; });
  return found;
}

// The list's "total": numbers and numeric texts count, anything else reads as 0.
std::ptrdiff_t totalOf(const JsonNode& root) {
  const JsonNode total = root["total"];
  const auto kind = total.kind();
  return kind == JsonNode::Kind::Number || kind == JsonNode::Kind::String ? total.integerValue()
                                                                          : 0;
}

} // namespace

// Defined here so that the header needs only a forward declaration. Held as const, since
// concurrent answers use the same parser.
struct DonorAPI::Parts {
  ResponseParser parser;
  UrlManager urls;
};

DonorAPI::DonorAPI(std::shared_ptr<DonorListener> listener)
    : listener(std::move(listener)), parts_(std::make_unique<const Parts>()) {
  // The parameter has the same name as the member and has been moved from by now; without this->
  // the check would look at the emptied parameter and reject every listener.
  if (!this->listener) {
    throw std::invalid_argument("DonorAPI needs a listener");
  }
}

// Defaulted here and not in the header, because unique_ptr needs the complete Parts to delete it.
DonorAPI::~DonorAPI() = default;

// Makes this object the delegate of a client used for one request. shared_from_this needs a
// DonorAPI that is owned by a shared_ptr and throws std::bad_weak_ptr otherwise. The pending work
// then keeps this object, and with it the listener, alive until delivery, even if the host drops
// its own pointer.
void DonorAPI::request(RequestType type, const Url& url, const std::string& jsonString) {
  // The runner holds this client until it has delivered; our reference ends here.
  std::make_shared<AsyncClient>(shared_from_this())->asyncRequest(type, url, jsonString);
}

void DonorAPI::getAvailableNGOs(std::ptrdiff_t offset, std::ptrdiff_t limit) {
  request(RequestType::GET_NGOS, parts_->urls.getNGOsUrl(offset, limit), "");
}

// The shorter overloads pass -1 for each value the caller left out.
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
  writeDiagnosticLine({"DonorAPI Response received. body = ", body});
  writeDiagnosticLine({"DonorAPI Response received. request: ", toString(type)});

  runReportingFailure({"DonorAPI listener failed on ", toString(type)}, [&] {
    const auto status = response->getStatus();
    // Parsed once: the error check, the list total and the operation's records all read this.
    std::optional<JsonDocument> document = JsonDocument::parse(body);
    const JsonNode root = document->root();
    // The records are built while the parse lives; it goes before the listener runs, which may
    // hold on to them for a while.
    const auto hand = [&document](auto records, auto&& deliver) {
      // The records were built as arguments, before this body runs. From here on root refers to a
      // parse that is gone, so a deliver function must use only what it is given, or the response.
      document.reset();
      deliver(std::move(records));
    };
    // Only 200 and 201 count as success, so a 204 or the status 0 of a failed exchange goes to
    // onError. A 200 whose object has an "error" member fails too, even if its value is null; a
    // top-level array is judged by its status alone.
    const bool failed = (status != 200 && status != 201) ||
                        (root.kind() == JsonNode::Kind::Object && hasMember(root, "error"));
    if (failed) {
      hand(parts_->parser.parseError(root), [&](auto error) {
        // The delivery comes from the response and not from the JSON, so the parser, which sees
        // only root, cannot fill it in.
        error->delivery = response->getDelivery();
        listener->onError(std::move(error), type);
      });
      return;
    }
    switch (type) {
    case RequestType::GET_NGOS:
      hand(parts_->parser.parseNGOs(root),
           [&](auto ngos) { listener->onNGOsReceived(std::move(ngos)); });
      break;
    case RequestType::GET_CAMPAIGNS:
      // The total is read together with the list, because root can no longer be used once the page
      // is delivered.
      hand(std::make_pair(parts_->parser.parseCampaignList(root), totalOf(root)),
           [&](auto page) { listener->onCampaignsReceived(std::move(page.first), page.second); });
      break;
    case RequestType::CAMPAIGN_DETAILS:
      hand(parts_->parser.parseCampaign(root),
           [&](auto campaign) { listener->onCampaignDetailsReceived(std::move(campaign)); });
      break;
    case RequestType::ADD_DONATION:
      hand(parts_->parser.parseDonationResponse(root),
           [&](auto donation) { listener->onDonationAdded(std::move(donation)); });
      break;
    case RequestType::CANCEL_DONATION:
      hand(parts_->parser.parseDonationResponse(root),
           [&](auto donation) { listener->onDonationCancelled(std::move(donation)); });
      break;
    case RequestType::REQUEST_CERTIFICATE:
      hand(parts_->parser.parseCertificateResponse(root),
           [&](auto certificate) { listener->onCertificateReceived(std::move(certificate)); });
      break;
    }
  });
}

} // namespace donivera
