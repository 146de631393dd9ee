// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/api/DonorListener.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace donivera::testing {

/// One listener call as a test sees it.
struct Delivery {
  /// "onNGOsReceived", "onCampaignsReceived", ..., "onError".
  std::string operation;
  /// The request type for onError; for the others the type the operation answers.
  RequestType type = RequestType::GET_NGOS;
  std::thread::id thread;

  std::vector<std::shared_ptr<NGO>> ngos;
  std::vector<std::shared_ptr<Campaign>> campaigns;
  std::ptrdiff_t total = 0;
  std::shared_ptr<Campaign> campaign;
  std::shared_ptr<DonationResponse> donation;
  std::string certificate;
  std::shared_ptr<ErrorBody> error;
};

/// A DonorListener that records every call, for tests. `before` runs first in every call, on the
/// delivering thread (to slow a call down, look around, or throw).
class RecordingDonorListener : public DonorListener {
public:
  std::function<void(const Delivery&)> before;

  void onNGOsReceived(std::vector<std::shared_ptr<NGO>> ngos) override;
  void onCampaignsReceived(std::vector<std::shared_ptr<Campaign>> campaigns,
                           std::ptrdiff_t total) override;
  void onCampaignDetailsReceived(std::shared_ptr<Campaign> campaign) override;
  void onDonationAdded(std::shared_ptr<DonationResponse> donation) override;
  void onDonationCancelled(std::shared_ptr<DonationResponse> donation) override;
  void onCertificateReceived(std::string certificate) override;
  void onError(std::shared_ptr<ErrorBody> error, RequestType requestType) override;

  /// Waits until at least `count` calls have been recorded; false after `timeout`.
  bool waitFor(std::size_t count,
               std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  std::vector<Delivery> deliveries() const;
  /// Waits for one more call than `seen` and returns that call (empty operation on time-out).
  Delivery next(std::size_t seen, std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
  void record(Delivery delivery);

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Delivery> deliveries_;
};

} // namespace donivera::testing
