// SPDX-License-Identifier: Apache-2.0
#include "FaultPlan.h"

#include <algorithm>
#include <array>
#include <utility>

namespace donivera::sandbox {

namespace {

// Turns the JSON form of a fault into a Fault, keeps the installed ones in order and hands a
// request the first that fits it. parse() touches no plan: its result goes to add(), which gives
// it an id, and take() later returns a copy and counts the use. The mutex guards the list and the
// id counter; installed_ mirrors the list's size so that take() can read it without the lock. This
// table serves both directions, reading in parse() and writing in toJson().
constexpr std::array<std::pair<FaultKind, const char*>, 9> kKinds{{
    {FaultKind::Latency, "latency"},
    {FaultKind::Stall, "stall"},
    {FaultKind::Status, "status"},
    {FaultKind::Reset, "reset"},
    {FaultKind::Trickle, "trickle"},
    {FaultKind::NonJson, "non_json"},
    {FaultKind::NonUtf8, "non_utf8"},
    {FaultKind::Huge, "huge"},
    {FaultKind::Close, "close"},
}};

const char* kindName(FaultKind k) {
  for (const auto& [kind, name] : kKinds) {
    if (kind == k) {
      return name;
    }
  }
  return "?";
}

// An absent key succeeds and leaves `out` as it was, so the caller's default stands; a null is
// present and is refused as no integer.
bool readInt(const Json& form, const char* key, long long lo, long long hi, long long& out,
             std::string& why) {
  auto it = form.find(key);
  if (it == form.end()) {
    return true;
  }
  // The type test must come first, because get<long long>() throws on a string. 2.0 is refused
  // too, being held as a float.
  if (!it->is_number_integer() || it->get<long long>() < lo || it->get<long long>() > hi) {
    why = std::string("\"") + key + "\" must be a whole number from " + std::to_string(lo) +
          " to " + std::to_string(hi);
    return false;
  }
  out = it->get<long long>();
  return true;
}

bool readString(const Json& form, const char* key, std::string& out, std::string& why) {
  auto it = form.find(key);
  if (it == form.end()) {
    return true;
  }
  if (!it->is_string()) {
    why = std::string("\"") + key + "\" must be a string";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

} // namespace

bool Fault::matches(const std::string& m, const std::string& p) const {
  if (remaining == 0 || (!method.empty() && method != m)) {
    return false;
  }
  if (path.empty()) {
    return true;
  }
  // "/v3/ngos*" has 9 characters, so the first 8 are compared: "/v3/ngos/x" fits, the shorter
  // "/v3" does not, and a lone "*" fits every path.
  if (path.back() == '*') {
    return p.compare(0, path.size() - 1, path, 0, path.size() - 1) == 0;
  }
  return p == path;
}

Json Fault::toJson() const {
  Json j{{"id", id}, {"kind", kindName(kind)}, {"remaining", remaining}};
  if (!path.empty()) {
    j["path"] = path;
  }
  if (!method.empty()) {
    j["method"] = method;
  }
  switch (kind) {
  case FaultKind::Status:
    j["status"] = status;
    if (hasBody) {
      j["body"] = body;
      j["content_type"] = contentType;
    }
    break;
  case FaultKind::Latency:
  case FaultKind::Stall:
    j["ms"] = ms;
    break;
  case FaultKind::Trickle:
    j["ms"] = ms;
    j["bytes"] = bytes;
    break;
  case FaultKind::Reset:
  case FaultKind::Huge:
    j["bytes"] = bytes;
    break;
  default:
    break;
  }
  return j;
}

std::optional<Fault> FaultPlan::parse(const Json& form, std::string& why) {
  if (!form.is_object()) {
    why = "a fault is a JSON object";
    return std::nullopt;
  }
  std::string kindText;
  if (!readString(form, "kind", kindText, why)) {
    return std::nullopt;
  }
  auto found = std::find_if(kKinds.begin(), kKinds.end(),
                            [&](const auto& k) { return kindText == k.second; });
  if (found == kKinds.end()) {
    why = "\"kind\" must be one of latency, stall, status, reset, trickle, non_json, non_utf8, "
          "huge, close";
    return std::nullopt;
  }
  Fault f;
  f.kind = found->first;
  // Defaults that make each kind useful with no other member given.
  long long count = -1, status = 503, ms = 0, bytes = 0;
  switch (f.kind) {
  case FaultKind::Latency:
    ms = 500;
    break;
  case FaultKind::Stall:
    ms = 10000; // past the client's five seconds
    break;
  case FaultKind::Trickle:
    ms = 10;
    bytes = 1;
    break;
  case FaultKind::Reset:
    bytes = 16;
    break;
  case FaultKind::Huge:
    bytes = 50LL * 1024 * 1024;
    break;
  default:
    break;
  }
  // The upper limits, 1000000000 for count and 1 << 30 for bytes, fit in 32 bits, so the narrowing
  // casts below keep the value.
  if (!readInt(form, "count", -1, 1000000000, count, why) ||
      !readInt(form, "status", 100, 599, status, why) || !readInt(form, "ms", 0, 600000, ms, why) ||
      !readInt(form, "bytes", 0, 1LL << 30, bytes, why) || !readString(form, "path", f.path, why) ||
      !readString(form, "method", f.method, why) ||
      !readString(form, "content_type", f.contentType, why)) {
    return std::nullopt;
  }
  // An empty string still counts as given, which is why hasBody is kept apart from the text
  // itself.
  if (form.contains("body")) {
    if (!readString(form, "body", f.body, why)) {
      return std::nullopt;
    }
    f.hasBody = true;
  }
  if (f.kind == FaultKind::Trickle && bytes == 0) {
    why = "\"bytes\" of a trickle must be at least 1";
    return std::nullopt;
  }
  // The range -1 to 1000000000 lets 0 through. matches() takes 0 as spent, so such a fault would
  // sit in the list and never fire.
  if (count == 0) {
    why = "\"count\" must be positive, or -1 for until cleared";
    return std::nullopt;
  }
  f.remaining = static_cast<int>(count);
  f.status = static_cast<int>(status);
  f.ms = static_cast<int>(ms);
  f.bytes = static_cast<std::size_t>(bytes);
  return f;
}

int FaultPlan::add(Fault fault) {
  std::lock_guard lock(mutex_);
  fault.id = nextId_++;
  faults_.push_back(std::move(fault));
  installed_ = faults_.size();
  return faults_.back().id;
}

std::optional<Fault> FaultPlan::take(const std::string& method, const std::string& path) {
  if (installed_ == 0) {
    return std::nullopt;
  }
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!it->matches(method, path)) {
      continue;
    }
    // Copied before the count drops, since erase() destroys the element. With remaining 2, the
    // first call returns a copy that says 2 and leaves 1; the second returns one that says 1 and
    // removes the fault. A -1 is not lowered.
    Fault chosen = *it;
    if (it->remaining > 0 && --it->remaining == 0) {
      faults_.erase(it);
      installed_ = faults_.size();
    }
    return chosen;
  }
  return std::nullopt;
}

Json FaultPlan::list() const {
  std::lock_guard lock(mutex_);
  Json arr = Json::array();
  for (const auto& f : faults_) {
    arr.push_back(f.toJson());
  }
  return arr;
}

// nextId_ runs on, so ids from before a clear are not handed out again.
void FaultPlan::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  installed_ = 0;
}

} // namespace donivera::sandbox
