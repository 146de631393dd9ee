// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ApiRoutes.h"
#include "RouteAnswer.h"

#include <map>
#include <string>
#include <vector>

namespace httplib {
struct Request;
}

namespace donivera::sandbox {

/// The widget pages under /widget/sdk/ and the helpers through which a page makes its donation.
/// Thread-safe.
class WidgetRoutes {
public:
  /// Widget id i belongs to key i (the last key when there are fewer keys): a page's donations
  /// are that key's to cancel.
  WidgetRoutes(const Catalogue& catalogue, DonationStore& store, const ApiRoutes& api,
               const std::vector<std::string>& widgets, const std::vector<std::string>& keys);

  /// `parts` are the decoded segments of the path, "widget" and "sdk" first.
  void route(const httplib::Request& req, const std::vector<std::string>& parts,
             RouteAnswer& a) const;

private:
  bool accepted(const std::string& wid) const;
  void page(const httplib::Request& req, const std::string& name, RouteAnswer& a) const;
  void donate(const httplib::Request& req, RouteAnswer& a) const;
  void cancel(const httplib::Request& req, const std::string& id, RouteAnswer& a) const;
  void attachOrder(const httplib::Request& req, const std::string& id, RouteAnswer& a) const;

  const Catalogue& catalogue_;
  DonationStore& store_;
  const ApiRoutes& api_;
  std::map<std::string, std::string> owners_; // widget id -> owner of its donations
};

} // namespace donivera::sandbox
