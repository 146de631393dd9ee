// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "StateFile.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace donivera::sandbox {

/// The mutable state: donations, each campaign's counters and certificate requests. Every
/// operation takes one lock, so concurrent requests see counters that always match the donations.
/// With a state file every change is written through before the call returns.
class DonationStore {
public:
  /// `seed` holds the counters the catalogue starts with; the state file's standing donations
  /// are counted on top, so that counters and donations cannot disagree.
  DonationStore(std::unordered_map<std::string, Counters> seed, std::unique_ptr<StateFile> state);

  Counters counters(const std::string& campaignId) const;

  struct Change {
    DonationRecord donation;
    Counters counters; // the campaign's counters after the change
  };
  Change add(const std::string& campaignId, const std::string& currency,
             const std::string& orderCode, std::int64_t amount, const std::string& owner,
             const std::string& widgetId = {});

  enum class CancelOutcome { Cancelled, Unknown, AlreadyCancelled };
  CancelOutcome cancel(const std::string& id, Change& out);

  std::optional<DonationRecord> find(const std::string& id) const;

  /// The newest donation a widget page made for this widget id that is still standing.
  std::optional<DonationRecord> latestForWidget(const std::string& widgetId) const;

  /// Attaches an order code to a standing donation; false when there is none with that id.
  bool setOrderCode(const std::string& id, const std::string& orderCode);

  std::string addCertificate(const std::string& donationId, const std::string& donorJson);
  std::size_t certificateCount() const;

private:
  static std::string newId(const char* prefix);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Counters> counters_;
  std::unordered_map<std::string, DonationRecord> donations_;
  std::vector<std::string> widgetOrder_; // ids of widget-made donations, oldest first
  std::unordered_map<std::string, CertificateRecord> certificates_;
  std::unique_ptr<StateFile> state_;
  std::int64_t clock_ = 0; // creation order, kept across restarts through the state file
};

} // namespace donivera::sandbox
