// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/api/JsonResponse.h"
#include "donivera/api/RequestType.h"
#include "donivera/api/Url.h"

#include <memory>
#include <string>

namespace donivera {

/// Runs one HTTPS exchange with the REST API and blocks until it has ended. Every outcome becomes
/// one JsonResponse (see there): the answer text for 200 and 201, an error document otherwise,
/// the 408 document when no answer came, whose "message" says why (refused, name not resolved,
/// certificate not trusted, time-out, ...) and, for anything but a GET, whether the request was
/// sent. Nothing is thrown. A POST, PUT or DELETE reaches the
/// server at most once; only a GET that died on a connection the server had closed is sent again.
///
/// Each request carries `Content-Type: application/json; charset=UTF-8`, `Accept:
/// application/json` and `Authorization: <API key>` (read from DoniveraSDK at send time), a body
/// for every method (zero bytes for GET and DELETE), and a 5-second time-out over the whole
/// exchange. It writes the request banner (three lines) through the library's console, and one
/// line more, with the reason, when no answer came.
///
/// @par Thread safety
/// Any thread may call, many at once; each call blocks its own thread only, and the exchange runs
/// on that thread. The exchanges share the process-wide HTTP client, and so its connections.
class RestApi {
public:
  /// The GET exchange. Answers without body bytes count as the empty text; outgoing and incoming
  /// bytes that are not valid UTF-8 are replaced by U+FFFD, never dropped (for every method).
  static std::shared_ptr<JsonResponse> getJson(const Url& url, RequestType requestType);
  /// The POST exchange, with `jsonString` as its body.
  static std::shared_ptr<JsonResponse> postJson(const Url& url, const std::string& jsonString,
                                                RequestType requestType);
  /// The PUT exchange, with `jsonString` as its body.
  static std::shared_ptr<JsonResponse> putJson(const Url& url, const std::string& jsonString,
                                               RequestType requestType);
  /// The DELETE exchange ("delete" itself is a C++ keyword).
  static std::shared_ptr<JsonResponse> deleteJson(const Url& url, RequestType requestType);

  /// The 61-character text that opens the inner text of the 408 document; the reason follows it
  /// as a "message" member.
  static constexpr const char* TIMEOUT_TEXT =
      "{ \"error\":\"Request Time-out. check your internet connection\"}";

private:
  static std::shared_ptr<JsonResponse> requestJson(const Url& url, const std::string& jsonString,
                                                   const std::string& requestMethod,
                                                   RequestType requestType);
};

} // namespace donivera
