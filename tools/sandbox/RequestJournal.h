// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Catalogue.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace donivera::sandbox {

/// What the sandbox received, for GET /_sandbox/requests. Keeps the newest entries only (as many
/// as it was told), and never the Authorization value: only whether it matched an accepted key.
/// Thread-safe.
class RequestJournal {
public:
  static constexpr std::size_t kDefaultMaxEntries = 1000;
  static constexpr std::size_t kMaxBody = 64 * 1024;
  // What one entry keeps of the rest, so that the journal's size has a bound too.
  static constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
  static constexpr std::size_t kMaxText = 2048; // path, raw path, query

  struct Entry {
    std::uint64_t seq = 0;
    std::string requestId;
    std::string peer; // address:port, so that a test can tell connections apart
    std::string method;
    std::string path;    // decoded
    std::string rawPath; // as sent
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    bool headersTruncated = false;
    bool hasAuthorization = false;
    bool keyMatched = false;
    std::string body;
    bool bodyTruncated = false;
    int status = 0; // 0 while the answer is still being made
  };

  explicit RequestJournal(std::size_t maxEntries = kDefaultMaxEntries);

  std::uint64_t record(Entry entry);
  void setStatus(std::uint64_t seq, int status);
  /// Entries with a sequence number above `since`, oldest first.
  Json list(std::uint64_t since) const;
  void clear();

private:
  const std::size_t maxEntries_;
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
  std::uint64_t nextSeq_ = 1;
};

} // namespace donivera::sandbox
