// SPDX-License-Identifier: Apache-2.0
#include "RequestJournal.h"

#include <algorithm>
#include <cstddef>

namespace donivera::sandbox {

// Keeps a bounded record of requests and turns it into JSON. record() trims an entry before taking
// the lock, then numbers and appends it under the lock, and returns the number that setStatus()
// later needs. setStatus() and list() find entries by their distance from the front's number,
// which works because numbers have no gaps and entries leave from the front or all at once. A
// limit of 0 counts as 1, so record() can read back what it added.
RequestJournal::RequestJournal(std::size_t maxEntries)
    : maxEntries_(std::max<std::size_t>(1, maxEntries)) {}

std::uint64_t RequestJournal::record(Entry entry) {
  if (entry.body.size() > kMaxBody) {
    entry.body.resize(kMaxBody);
    entry.bodyTruncated = true;
  }
  for (auto* text : {&entry.path, &entry.rawPath, &entry.query}) {
    if (text->size() > kMaxText) {
      text->resize(kMaxText);
    }
  }
  std::size_t kept = 0, bytes = 0;
  for (auto& [name, value] : entry.headers) {
    bytes += name.size() + value.size();
    // The first header over the limit ends the list, so smaller ones after it are dropped too.
    if (bytes > kMaxHeaderBytes) {
      entry.headersTruncated = true;
      break;
    }
    ++kept;
  }
  entry.headers.resize(kept);
  entry.headers.shrink_to_fit();
  std::lock_guard lock(mutex_);
  entry.seq = nextSeq_++;
  entries_.push_back(std::move(entry));
  if (entries_.size() > maxEntries_) {
    entries_.pop_front();
  }
  return entries_.back().seq;
}

void RequestJournal::setStatus(std::uint64_t seq, int status) {
  std::lock_guard lock(mutex_);
  if (entries_.empty() || seq < entries_.front().seq) {
    return;
  }
  // With 3 at the front, number 4 is at index 1. A number not yet given out falls past the end and
  // is ignored.
  std::uint64_t index = seq - entries_.front().seq;
  if (index < entries_.size()) {
    entries_[index].status = status;
  }
}

Json RequestJournal::list(std::uint64_t since) const {
  Json arr = Json::array();
  std::lock_guard lock(mutex_);
  // Sequence numbers run on without gaps, so the first one wanted is found by its number: a
  // reader that polls a large journal often pays for the new entries only.
  auto it = entries_.begin();
  if (!entries_.empty() && since >= entries_.front().seq) {
    it += static_cast<std::ptrdiff_t>(
        std::min<std::uint64_t>(since - entries_.front().seq + 1, entries_.size()));
  }
  for (; it != entries_.end(); ++it) {
    const Entry& e = *it;
    Json headers = Json::object();
    for (const auto& [name, value] : e.headers) {
      headers[name] = value;
    }
    arr.push_back(Json{{"seq", e.seq},
                       {"request_id", e.requestId},
                       {"peer", e.peer},
                       {"method", e.method},
                       {"path", e.path},
                       {"raw_path", e.rawPath},
                       {"query", e.query},
                       {"headers", std::move(headers)},
                       {"headers_truncated", e.headersTruncated},
                       {"authorization_sent", e.hasAuthorization},
                       {"key_matched", e.keyMatched},
                       {"body", e.body},
                       {"body_truncated", e.bodyTruncated},
                       {"status", e.status}});
  }
  return arr;
}

void RequestJournal::clear() {
  std::lock_guard lock(mutex_);
  // nextSeq_ is left alone, so a number held from before the clear cannot match a newer entry.
  entries_.clear();
}

} // namespace donivera::sandbox
