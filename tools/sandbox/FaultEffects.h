// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "FaultPlan.h"
#include "RouteAnswer.h"

#include <functional>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace donivera::sandbox {

/// What an installed fault does to an answer on its way out.
class FaultEffects {
public:
  /// Sleeps up to the given milliseconds; false when the sandbox is stopping.
  using Pause = std::function<bool(int ms)>;

  /// Puts the answer, changed as the fault says, into `res`.
  static void apply(const Fault& f, RouteAnswer& a, const httplib::Request& req,
                    httplib::Response& res, const Pause& pause);

  /// Sends `body` with Connection: close and then hangs up: httplib would otherwise wait for the
  /// next request on the connection.
  static void hangUpAfter(httplib::Response& res, std::string body, const std::string& type);
};

} // namespace donivera::sandbox
