// SPDX-License-Identifier: Apache-2.0
#include "AdminRoutes.h"

#include <charconv>
#include <httplib.h>

namespace donivera::sandbox {

// Answers the admin endpoints by the second path segment and the HTTP method, reading or changing
// the fault plan and the request journal it was given by reference. `route` picks the handler, and
// the handler writes its result into the RouteAnswer. The object keeps no state for a request, and
// the port comes from a callable asked at each health request.
AdminRoutes::AdminRoutes(FaultPlan& faults, RequestJournal& journal, std::function<int()> port)
    : faults_(faults), journal_(journal), port_(std::move(port)) {}

void AdminRoutes::route(const httplib::Request& req, const std::vector<std::string>& p,
                        RouteAnswer& a) const {
  const std::string what = p.size() == 2 ? p[1] : std::string();
  if (what == "faults") {
    faults(req, a);
  } else if (what == "requests") {
    requests(req, a);
  } else if (what == "health") {
    a.json(200, Json{{"status", "ok"}, {"port", port_()}});
  } else {
    a.notFound();
  }
}

bool AdminRoutes::install(const Json& form, FaultPlan& plan, std::vector<int>& ids,
                          std::string& why) {
  // Parsed faults wait here until the whole form has been read, so a bad third entry leaves the
  // plan and `ids` as they were. An empty array installs nothing and still returns true.
  std::vector<Fault> parsed;
  auto read = [&](const Json& one) {
    auto f = FaultPlan::parse(one, why);
    if (f) {
      parsed.push_back(std::move(*f));
    }
    return f.has_value();
  };
  if (form.is_array()) {
    for (const Json& one : form) {
      if (!read(one)) {
        return false;
      }
    }
  } else if (!read(form)) {
    return false;
  }
  for (auto& f : parsed) {
    ids.push_back(plan.add(std::move(f)));
  }
  return true;
}

void AdminRoutes::faults(const httplib::Request& req, RouteAnswer& a) const {
  const std::string& m = req.method;
  if (m == "GET") {
    a.json(200, Json{{"faults", faults_.list()}});
  } else if (m == "DELETE") {
    faults_.clear();
    a.json(200, Json{{"faults", Json::array()}});
  } else if (m == "POST") {
    auto form = a.jsonBody(req.body);
    if (!form) {
      return;
    }
    std::vector<int> ids;
    std::string why;
    if (!install(*form, faults_, ids, why)) {
      a.error(400, "invalid_request", "The fault was not accepted", Json{{"fault", why}});
      return;
    }
    a.json(201, Json{{"ids", ids}, {"faults", faults_.list()}});
  } else {
    a.wrongMethod("GET, POST, DELETE");
  }
}

void AdminRoutes::requests(const httplib::Request& req, RouteAnswer& a) const {
  const std::string& m = req.method;
  if (m == "GET") {
    // Stays 0 when `since` is absent or does not start with a number, because from_chars leaves
    // its target alone on failure; the journal is then listed from 0.
    std::uint64_t since = 0;
    if (req.has_param("since")) {
      std::string v = req.get_param_value("since");
      std::from_chars(v.data(), v.data() + v.size(), since);
    }
    a.json(200, Json{{"requests", journal_.list(since)}});
  } else if (m == "DELETE") {
    journal_.clear();
    a.json(200, Json{{"requests", Json::array()}});
  } else {
    a.wrongMethod("GET, DELETE");
  }
}

} // namespace donivera::sandbox
