// SPDX-License-Identifier: Apache-2.0
// The listener of the guide's programs. They send one request at a time and wait for its answer;
// the listener runs on a library thread, so it stores the answer and wakes the waiting thread.
// A program with a UI moves the call to its UI thread instead (see gtk_ui_thread.cpp).
#pragma once

#include <condition_variable>
#include <donivera/api/DonorListener.h>
#include <mutex>

class WaitingListener : public donivera::DonorListener {
public:
  /// Waits for the next answer; true when it was a success, false when `error` holds a failure.
  bool wait() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [this] { return answers_ > taken_; });
    ++taken_;
    return error == nullptr;
  }

  void onNGOsReceived(std::vector<std::shared_ptr<donivera::NGO>> list) override {
    deliver([&] { ngos = std::move(list); });
  }
  void onCampaignsReceived(std::vector<std::shared_ptr<donivera::Campaign>> list,
                           std::ptrdiff_t count) override {
    deliver([&] {
      campaigns = std::move(list);
      total = count;
    });
  }
  void onCampaignDetailsReceived(std::shared_ptr<donivera::Campaign> one) override {
    deliver([&] { campaign = std::move(one); });
  }
  void onDonationAdded(std::shared_ptr<donivera::DonationResponse> answer) override {
    deliver([&] { donation = std::move(answer); });
  }
  void onDonationCancelled(std::shared_ptr<donivera::DonationResponse> answer) override {
    deliver([&] { donation = std::move(answer); });
  }
  void onCertificateReceived(std::string request) override {
    deliver([&] { certificate = std::move(request); });
  }
  void onError(std::shared_ptr<donivera::ErrorBody> failure, donivera::RequestType type) override {
    deliver([&] {
      error = std::move(failure);
      failedRequest = type;
    });
  }

  // The last answer of each kind; read them after wait() returned.
  std::vector<std::shared_ptr<donivera::NGO>> ngos;
  std::vector<std::shared_ptr<donivera::Campaign>> campaigns;
  std::ptrdiff_t total = 0;
  std::shared_ptr<donivera::Campaign> campaign;
  std::shared_ptr<donivera::DonationResponse> donation;
  std::string certificate;
  std::shared_ptr<donivera::ErrorBody> error;
  donivera::RequestType failedRequest{};

private:
  template <typename Store> void deliver(Store store) {
    {
      std::lock_guard lock(mutex_);
      error = nullptr;
      store();
      ++answers_;
    }
    arrived_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  int answers_ = 0;
  int taken_ = 0;
};
