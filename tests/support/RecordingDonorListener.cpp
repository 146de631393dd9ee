// SPDX-License-Identifier: Apache-2.0
#include "tests/support/RecordingDonorListener.h"

#include <utility>

namespace donivera::testing {
namespace {

// Turns each listener callback into a Delivery and keeps them in the order they were recorded. A
// callback fills in what its operation carries and passes it to record(), which adds the calling
// thread, runs the test's hook, appends under the mutex and wakes waiters. Tests block in
// waitFor() or next() and receive copies, so they can read while further calls arrive.
Delivery delivery(const char* operation, RequestType type) {
  Delivery d;
  d.operation = operation;
  d.type = type;
  return d;
}

} // namespace

void RecordingDonorListener::record(Delivery delivery) {
  delivery.thread = std::this_thread::get_id();
  // Runs before the lock is taken, so the hook may block or call deliveries() without a deadlock.
  // If it throws, the call is not recorded.
  if (before) {
    before(delivery);
  }
  std::lock_guard lock(mutex_);
  deliveries_.push_back(std::move(delivery));
  arrived_.notify_all();
}

void RecordingDonorListener::onNGOsReceived(std::vector<std::shared_ptr<NGO>> ngos) {
  Delivery d = delivery("onNGOsReceived", RequestType::GET_NGOS);
  d.ngos = std::move(ngos);
  record(std::move(d));
}

void RecordingDonorListener::onCampaignsReceived(std::vector<std::shared_ptr<Campaign>> campaigns,
                                                 std::ptrdiff_t total) {
  Delivery d = delivery("onCampaignsReceived", RequestType::GET_CAMPAIGNS);
  d.campaigns = std::move(campaigns);
  d.total = total;
  record(std::move(d));
}

void RecordingDonorListener::onCampaignDetailsReceived(std::shared_ptr<Campaign> campaign) {
  Delivery d = delivery("onCampaignDetailsReceived", RequestType::CAMPAIGN_DETAILS);
  d.campaign = std::move(campaign);
  record(std::move(d));
}

void RecordingDonorListener::onDonationAdded(std::shared_ptr<DonationResponse> donation) {
  Delivery d = delivery("onDonationAdded", RequestType::ADD_DONATION);
  d.donation = std::move(donation);
  record(std::move(d));
}

void RecordingDonorListener::onDonationCancelled(std::shared_ptr<DonationResponse> donation) {
  Delivery d = delivery("onDonationCancelled", RequestType::CANCEL_DONATION);
  d.donation = std::move(donation);
  record(std::move(d));
}

void RecordingDonorListener::onCertificateReceived(std::string certificate) {
  Delivery d = delivery("onCertificateReceived", RequestType::REQUEST_CERTIFICATE);
  d.certificate = std::move(certificate);
  record(std::move(d));
}

void RecordingDonorListener::onError(std::shared_ptr<ErrorBody> error, RequestType requestType) {
  Delivery d = delivery("onError", requestType);
  d.error = std::move(error);
  record(std::move(d));
}

bool RecordingDonorListener::waitFor(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping, so calls recorded earlier count at once.
  return arrived_.wait_for(lock, timeout, [&] { return deliveries_.size() >= count; });
}

std::vector<Delivery> RecordingDonorListener::deliveries() const {
  std::lock_guard lock(mutex_);
  return deliveries_;
}

Delivery RecordingDonorListener::next(std::size_t seen, std::chrono::milliseconds timeout) {
  // With `seen` at 2 this waits for three calls and returns index 2. Releasing the lock in between
  // is harmless because the list only grows.
  if (!waitFor(seen + 1, timeout)) {
    return {};
  }
  std::lock_guard lock(mutex_);
  return deliveries_[seen];
}

} // namespace donivera::testing
