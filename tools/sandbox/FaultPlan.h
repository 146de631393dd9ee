// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Catalogue.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace donivera::sandbox {

enum class FaultKind { Latency, Stall, Status, Reset, Trickle, NonJson, NonUtf8, Huge, Close };

/// One planned misbehaviour: what to do, to which requests, how many times.
struct Fault {
  int id = 0;
  FaultKind kind = FaultKind::Status;
  std::string path;   // empty: every path; a trailing '*' makes it a prefix
  std::string method; // empty: every method
  int remaining = -1; // requests left; -1 until cleared
  int status = 503;
  std::string body;
  std::string contentType = "application/json";
  int ms = 0;            // latency, stall length, or the pause between trickled pieces
  std::size_t bytes = 0; // reset: body bytes sent before the cut; trickle: piece size; huge: size
  bool hasBody = false;  // status: whether `body` replaces the usual error document

  bool matches(const std::string& method, const std::string& path) const;
  Json toJson() const;
};

/// The faults installed through --fault and POST /_sandbox/faults. Thread-safe.
class FaultPlan {
public:
  /// Reads one fault from its JSON form; on a bad form returns nothing and says why in `why`.
  static std::optional<Fault> parse(const Json& form, std::string& why);

  int add(Fault fault);
  /// The first installed fault that matches, counted as used; nothing when none does.
  std::optional<Fault> take(const std::string& method, const std::string& path);
  Json list() const;
  void clear();

private:
  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  std::atomic<std::size_t> installed_{0}; // lets the usual request skip the lock
  int nextId_ = 1;
};

} // namespace donivera::sandbox
