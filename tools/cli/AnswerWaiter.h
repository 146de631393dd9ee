// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ListenerAnswer.h"
#include "donivera/api/DonorListener.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace donivera::cli {

/// The CLI's listener: keeps the answer it receives (on a library thread) and hands it to the main
/// thread, which waits for it. The library keeps one listener per process, so a run that sends
/// several requests sends them one after the other, each answer taken before the next request.
class AnswerWaiter : public DonorListener {
public:
  /// Blocks until an answer came or `limit` passed (then nullopt), and takes it.
  std::optional<ListenerAnswer> wait(std::chrono::milliseconds limit);

  void onNGOsReceived(std::vector<std::shared_ptr<NGO>> ngos) override;
  void onCampaignsReceived(std::vector<std::shared_ptr<Campaign>> campaigns,
                           std::ptrdiff_t total) override;
  void onCampaignDetailsReceived(std::shared_ptr<Campaign> campaign) override;
  void onDonationAdded(std::shared_ptr<DonationResponse> donation) override;
  void onDonationCancelled(std::shared_ptr<DonationResponse> donation) override;
  void onCertificateReceived(std::string certificate) override;
  void onError(std::shared_ptr<ErrorBody> error, RequestType requestType) override;

private:
  void deliver(ListenerAnswer answer);

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::optional<ListenerAnswer> answer_;
};

} // namespace donivera::cli
