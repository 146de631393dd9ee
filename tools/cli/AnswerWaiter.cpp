// SPDX-License-Identifier: Apache-2.0
#include "AnswerWaiter.h"

namespace donivera::cli {

// Passes one answer at a time from the library's callbacks to a waiting thread. The callbacks wrap
// what they get into a ListenerAnswer for deliver, which stores it under the mutex and wakes wait.
// An untaken answer stays: a second one is dropped until wait has emptied the slot.
std::optional<ListenerAnswer> AnswerWaiter::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, limit, [this] { return answer_.has_value(); });
  auto answer = std::move(answer_);
  // A moved-from optional still holds a value. Without the reset the next wait would return at
  // once and deliver would drop the real answer.
  answer_.reset();
  return answer;
}

void AnswerWaiter::deliver(ListenerAnswer answer) {
  {
    std::lock_guard lock(mutex_);
    if (answer_) {
      return;
    }
    answer_ = std::move(answer);
  }
  arrived_.notify_all();
}

void AnswerWaiter::onNGOsReceived(std::vector<std::shared_ptr<NGO>> ngos) {
  deliver(std::move(ngos));
}

void AnswerWaiter::onCampaignsReceived(std::vector<std::shared_ptr<Campaign>> campaigns,
                                       std::ptrdiff_t total) {
  deliver(CampaignPage{std::move(campaigns), total});
}

void AnswerWaiter::onCampaignDetailsReceived(std::shared_ptr<Campaign> campaign) {
  deliver(std::move(campaign));
}

void AnswerWaiter::onDonationAdded(std::shared_ptr<DonationResponse> donation) {
  deliver(DonationAdded{std::move(donation)});
}

void AnswerWaiter::onDonationCancelled(std::shared_ptr<DonationResponse> donation) {
  deliver(DonationCancelled{std::move(donation)});
}

void AnswerWaiter::onCertificateReceived(std::string certificate) {
  deliver(Certificate{std::move(certificate)});
}

void AnswerWaiter::onError(std::shared_ptr<ErrorBody> error, RequestType requestType) {
  deliver(ApiError{std::move(error), requestType});
}

} // namespace donivera::cli
