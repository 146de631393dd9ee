// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "FaultPlan.h"
#include "RequestJournal.h"
#include "RouteAnswer.h"

#include <functional>

namespace httplib {
struct Request;
}

namespace donivera::sandbox {

/// The admin endpoints under /_sandbox/: faults, the request journal, health. The caller checks
/// that the peer is local. Thread-safe.
class AdminRoutes {
public:
  AdminRoutes(FaultPlan& faults, RequestJournal& journal, std::function<int()> port);

  void route(const httplib::Request& req, const std::vector<std::string>& parts,
             RouteAnswer& a) const;

  /// Installs one fault (an object) or several (an array), all or none; on a bad form returns
  /// false and says why in `why`. Walks the form in place: it is never copied.
  static bool install(const Json& form, FaultPlan& plan, std::vector<int>& ids, std::string& why);

private:
  void faults(const httplib::Request& req, RouteAnswer& a) const;
  void requests(const httplib::Request& req, RouteAnswer& a) const;

  FaultPlan& faults_;
  RequestJournal& journal_;
  std::function<int()> port_;
};

} // namespace donivera::sandbox
