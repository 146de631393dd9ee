// SPDX-License-Identifier: Apache-2.0
#include "DonationStore.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace donivera::sandbox {

// Keeps donations, campaign counters and certificates in memory and, when a state file is given,
// mirrors changes to it. At start the saved records are replayed over the seed counters. A change
// is prepared on copies under the lock, saved, and only then put into the maps, so a save that
// throws leaves counters and donations agreeing. Records are never erased: cancelling marks them,
// which keeps the ids in the widget order resolvable.
DonationStore::DonationStore(std::unordered_map<std::string, Counters> seed,
                             std::unique_ptr<StateFile> state)
    : counters_(std::move(seed)), state_(std::move(state)) {
  if (!state_) {
    return;
  }
  auto snapshot = state_->load();
  for (auto& d : snapshot.donations) {
    // Cancelled donations are loaded but not counted. A seed of 10 donors and 500, with one
    // standing donation of 20 and one cancelled, gives 11 and 520.
    if (!d.cancelled) {
      Counters& c = counters_[d.campaignId];
      c.donors += 1;
      c.donated += static_cast<double>(d.amount);
    }
    // Continuing from the highest saved value makes new donations sort after all loaded ones.
    clock_ = std::max(clock_, d.createdAt);
    if (!d.widgetId.empty()) {
      widgetOrder_.push_back(d.id);
    }
    // Comes last because the move empties the record that the lines above read.
    donations_[d.id] = std::move(d);
  }
  for (auto& c : snapshot.certificates) {
    certificates_[c.id] = std::move(c);
  }
}

std::string DonationStore::newId(const char* prefix) {
  // Random, not counted: a sandbox restarted without its state file must never hand out an id
  // that an earlier run gave a host.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  char buf[40];
  // Padded to 16 hex digits: with "don_" an id has 20 characters, and a random value of 255 ends
  // in 00ff.
  std::snprintf(buf, sizeof buf, "%s%016llx", prefix, static_cast<unsigned long long>(rng()));
  return buf;
}

Counters DonationStore::counters(const std::string& campaignId) const {
  std::lock_guard lock(mutex_);
  auto it = counters_.find(campaignId);
  // Uses find so that asking about an unknown campaign returns zeroes without adding an entry.
  return it == counters_.end() ? Counters{} : it->second;
}

DonationStore::Change DonationStore::add(const std::string& campaignId, const std::string& currency,
                                         const std::string& orderCode, std::int64_t amount,
                                         const std::string& owner, const std::string& widgetId) {
  DonationRecord d;
  d.id = newId("don_");
  d.campaignId = campaignId;
  d.currency = currency;
  d.orderCode = orderCode;
  d.amount = amount;
  d.widgetId = widgetId;
  d.owner = owner;
  std::lock_guard lock(mutex_);
  // Taken under the lock, so creation order is unique. A failed save leaves a gap in the numbers,
  // which does not disturb the order.
  d.createdAt = ++clock_;
  Counters& c = counters_[campaignId];
  Counters after{c.donors + 1, c.donated + static_cast<double>(amount)};
  // Write through first: if the file refuses, memory stays as it was.
  if (state_) {
    state_->saveDonation(d);
  }
  c = after;
  if (!widgetId.empty()) {
    widgetOrder_.push_back(d.id);
  }
  donations_[d.id] = d;
  return Change{d, after};
}

// `out` is filled for Cancelled and AlreadyCancelled, the latter with the current state and no
// second subtraction; for Unknown it is left untouched.
DonationStore::CancelOutcome DonationStore::cancel(const std::string& id, Change& out) {
  std::lock_guard lock(mutex_);
  auto it = donations_.find(id);
  if (it == donations_.end()) {
    return CancelOutcome::Unknown;
  }
  if (it->second.cancelled) {
    out.donation = it->second;
    out.counters = counters_[it->second.campaignId];
    return CancelOutcome::AlreadyCancelled;
  }
  DonationRecord d = it->second;
  d.cancelled = true;
  Counters& c = counters_[d.campaignId];
  // Exactly undoes what add did: 11 donors and 520 less a donation of 20 gives 10 and 500.
  Counters after{c.donors - 1, c.donated - static_cast<double>(d.amount)};
  if (state_) {
    state_->saveDonation(d);
  }
  c = after;
  it->second = d;
  out = Change{d, after};
  return CancelOutcome::Cancelled;
}

std::optional<DonationRecord> DonationStore::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = donations_.find(id);
  if (it == donations_.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::optional<DonationRecord> DonationStore::latestForWidget(const std::string& widgetId) const {
  std::lock_guard lock(mutex_);
  // Goes from newest to oldest, passing over other widgets' donations and cancelled ones, so
  // cancelling the latest brings the one before it back.
  for (auto it = widgetOrder_.rbegin(); it != widgetOrder_.rend(); ++it) {
    const auto& d = donations_.at(*it);
    if (d.widgetId == widgetId && !d.cancelled) {
      return d;
    }
  }
  return std::nullopt;
}

bool DonationStore::setOrderCode(const std::string& id, const std::string& orderCode) {
  std::lock_guard lock(mutex_);
  auto it = donations_.find(id);
  if (it == donations_.end() || it->second.cancelled) {
    return false;
  }
  // Edits a copy, so the old order code stays in memory if the save throws.
  DonationRecord d = it->second;
  d.orderCode = orderCode;
  if (state_) {
    state_->saveDonation(d);
  }
  it->second = d;
  return true;
}

std::string DonationStore::addCertificate(const std::string& donationId,
                                          const std::string& donorJson) {
  CertificateRecord c{newId("crt_"), donationId, donorJson};
  std::lock_guard lock(mutex_);
  if (state_) {
    state_->saveCertificate(c);
  }
  // Copied first, because the record is moved into the map before the id is returned. Whether the
  // donation exists is not checked here.
  std::string id = c.id;
  certificates_[id] = std::move(c);
  return id;
}

std::size_t DonationStore::certificateCount() const {
  std::lock_guard lock(mutex_);
  return certificates_.size();
}

} // namespace donivera::sandbox
