// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/AsyncClient.h"

#include "donivera/api/RestApi.h"
#include "donivera/platform/internal/BackgroundQueue.h"
#include "donivera/platform/internal/FreedMemory.h"

#include <stdexcept>
#include <utility>

namespace donivera {
namespace {

// Maps a request type to one blocking RestApi call, runs it on a worker of the process-wide queue
// and hands the result to whichever delegate is set at that moment. The delegate pointer is the
// state that threads share. Its mutex is held just long enough to copy or replace the pointer, so
// sendResponse runs unlocked and may itself call setDelegate.
std::shared_ptr<JsonResponse> exchange(RequestType requestType, const Url& url,
                                       const std::string& jsonString) {
  switch (requestType) {
  case RequestType::ADD_DONATION:
  case RequestType::REQUEST_CERTIFICATE:
    return RestApi::postJson(url, jsonString, requestType);
  case RequestType::CANCEL_DONATION:
    return RestApi::deleteJson(url, requestType);
  // The reading types leave the switch and share the GET below, which drops jsonString.
  case RequestType::GET_NGOS:
  case RequestType::GET_CAMPAIGNS:
  case RequestType::CAMPAIGN_DETAILS:
    break;
  }
  return RestApi::getJson(url, requestType);
}

} // namespace

AsyncClient::AsyncClient(std::shared_ptr<AsyncResponseProtocol> delegate_)
    : delegate(std::move(delegate_)) {
  if (!delegate) {
    throw std::invalid_argument("AsyncClient needs a delegate");
  }
}

AsyncClient::~AsyncClient() = default;

std::shared_ptr<AsyncResponseProtocol> AsyncClient::getDelegate() const {
  std::lock_guard lock(delegateMutex_);
  return delegate;
}

void AsyncClient::setDelegate(std::shared_ptr<AsyncResponseProtocol> delegate_) {
  if (!delegate_) {
    return;
  }
  std::lock_guard lock(delegateMutex_);
  delegate = std::move(delegate_);
}

void AsyncClient::asyncRequest(RequestType requestType, const Url& url,
                               const std::string& jsonString) {
  // The task copies url and jsonString, because the caller's references may be gone by the time a
  // worker runs it.
  platform::globalBackgroundQueue()->submit(
      [self = shared_from_this(), requestType, url, jsonString] {
        auto response = exchange(requestType, url, jsonString);
        // Measured before the move below, after which response is empty and its body can no longer
        // be reached.
        const bool large = response->getBody().size() >= platform::kLargeAnswerBytes;
        // Read only now: a delegate set while the exchange ran gets the answer.
        self->getDelegate()->sendResponse(std::move(response), requestType);
        if (large) {
          // The answer's text, its parse and its copies are gone by now.
          platform::returnFreedMemory();
        }
      });
}

} // namespace donivera
