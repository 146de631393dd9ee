// SPDX-License-Identifier: Apache-2.0
#include "RouteAnswer.h"

#include <algorithm>

namespace donivera::sandbox {

// Fills in one HTTP answer and vets request bodies before a route uses them. The error helpers end
// in error(), which goes through json() and dump(), where the strict default handler would throw
// on bad UTF-8. error() copies requestId into the body, so the caller sets it first. objectBody()
// builds on jsonBody(), which measures nesting before it parses; when either gives nothing, the
// 400 is already in place and the caller just returns.
std::string RouteAnswer::dump(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void RouteAnswer::text(int s, std::string jsonText) {
  status = s;
  body = std::move(jsonText);
  contentType = kJsonType;
}

void RouteAnswer::json(int s, const Json& j) {
  status = s;
  body = dump(j);
  contentType = kJsonType;
}

void RouteAnswer::error(int s, const std::string& type, const std::string& message, Json fields) {
  json(s, Json{{"message", message},
               {"type", type},
               {"request-id", requestId},
               {"fields", std::move(fields)}});
}

void RouteAnswer::notFound() {
  error(404, "not_found", "No such resource");
}

void RouteAnswer::wrongMethod(const std::string& allowed) {
  allow = allowed;
  error(405, "method_not_allowed", "This resource answers " + allowed + " only");
}

int RouteAnswer::nesting(const std::string& text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // Skips the escaped character as well, so that in "a\"[" the inner quote does not end the
      // string and the bracket after it is not counted.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // With a limit of 64, the 65th open bracket ends the scan and gives 65.
      if (deepest > limit) {
        return deepest;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

std::optional<Json> RouteAnswer::jsonBody(const std::string& text) {
  if (nesting(text, kMaxBodyDepth) > kMaxBodyDepth) {
    error(400, "invalid_request",
          "The body nests deeper than " + std::to_string(kMaxBodyDepth) + " levels");
    return std::nullopt;
  }
  // The last argument turns exceptions off: bad text comes back as a discarded value.
  Json body = Json::parse(text, nullptr, false);
  if (body.is_discarded()) {
    error(400, "invalid_json", "The body is not JSON");
    return std::nullopt;
  }
  return body;
}

std::optional<Json> RouteAnswer::objectBody(const std::string& text) {
  auto body = jsonBody(text);
  if (body && !body->is_object()) {
    error(400, "invalid_request", "The body must be a JSON object");
    return std::nullopt;
  }
  return body;
}

} // namespace donivera::sandbox
