// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/RestApi.h"

#include "donivera/api/HttpJsonError.h"
#include "donivera/api/internal/JsonWriter.h"
#include "donivera/api/internal/Utf8.h"
#include "donivera/core/Diagnostics.h"
#include "donivera/core/Settings.h"
#include "donivera/platform/internal/HttpClient.h"
#include "donivera/platform/internal/PageOrigin.h"
#include "donivera/sdk/DoniveraSDK.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

namespace donivera {
namespace {

// Sends one HTTP request per call and turns the outcome into a JsonResponse. The four verb methods
// only choose the method and the body; `requestJson` builds the request, performs it on the
// calling thread's time and sorts the outcome into no answer, 200 or 201, and any other status.
// Failures come back as a response whose body is an error document, so callers tell them apart by
// the status.
constexpr std::chrono::milliseconds kTimeout{5000};
constexpr std::ptrdiff_t kNoAnswerCode = 408;

// Sets a header so that it occurs once: entries of the same name go first, compared without case
// as HTTP names are, so "authorization" would give way to "Authorization".
void setHeader(platform::HttpRequest& request, std::string name, std::string value) {
  std::erase_if(request.headers, [&](const auto& header) {
    const auto& other = header.first;
    return other.size() == name.size() &&
           std::equal(other.begin(), other.end(), name.begin(), [](char a, char b) {
             // The casts matter because `tolower` is undefined for a negative `char`.
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  });
  request.headers.emplace_back(std::move(name), std::move(value));
}

std::string caFileTrouble(const std::string& path) {
  std::error_code ignored;
  return "CA file " + path +
         (std::filesystem::exists(path, ignored) ? " holds no certificate" : " does not exist");
}

// A CA file that cannot be read fails every request; one console line per file says so and
// names the setting, rather than one per request.
void reportCaFileOnce(const std::string& path) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  {
    std::lock_guard lock(mutex);
    if (!reported.insert(path).second) {
      return;
    }
  }
  writeDiagnosticLine("Donivera: " + caFileTrouble(path) + "; no server can be trusted until " +
                      Settings::kCaFileVar +
                      " or Settings::setCaFile names a PEM file with the authority");
}

// Why no answer came, in the words a host can show to its user or its support.
std::string noAnswerMessage(const platform::HttpOutcome& outcome, const std::string& method,
                            const std::string& url, const std::string& caFile) {
  const std::string host(platform::internal::authorityOf(url));
  std::string why;
  switch (outcome.reason) {
  case platform::HttpFailure::refused:
    why = "connection refused by " + host;
    break;
  case platform::HttpFailure::nameNotResolved:
    why = "name not resolved: " + host;
    break;
  case platform::HttpFailure::untrustedCertificate:
    why = "certificate not trusted for " + host;
    break;
  case platform::HttpFailure::caFileUnusable:
    why = caFileTrouble(caFile);
    break;
  case platform::HttpFailure::secureChannelFailed:
    why = "no TLS connection with " + host;
    break;
  case platform::HttpFailure::timedOut:
    why = "time-out after " + std::to_string(kTimeout.count() / 1000) + " s";
    break;
  case platform::HttpFailure::noConnectionFree:
    why = "no connection free within the time-out";
    break;
  case platform::HttpFailure::connectionLost:
    why = "connection to " + host + " lost before the answer";
    break;
  case platform::HttpFailure::answerTooLarge:
    why = "answer from " + host + " too large";
    break;
  case platform::HttpFailure::unusableRequest:
    why = "the request cannot be sent to " + (url.empty() ? std::string("an empty address") : url);
    break;
  case platform::HttpFailure::shutDown:
    why = "the library is shutting down";
    break;
  case platform::HttpFailure::none:
  case platform::HttpFailure::other:
    why = "no answer from " + host;
    break;
  }
  // A read can simply be asked again; for a request that registers something the shop must know
  // whether the server may have done it.
  if (method != "GET") {
    why += outcome.requestSent ? "; the request was sent, and the server may have carried it out"
                               : "; the request was not sent";
  }
  return why;
}

// The fixed time-out text, with the reason as a "message" member the error reader takes up.
std::string noAnswerText(std::string_view message) {
  std::string_view head = RestApi::TIMEOUT_TEXT;
  head.remove_suffix(1); // its closing brace
  std::string text(head);
  text += ", \"message\": ";
  internal::JsonWriter::appendString(text, message);
  text += "}";
  return text;
}

} // namespace

std::shared_ptr<JsonResponse> RestApi::getJson(const Url& url, RequestType requestType) {
  return requestJson(url, "", "GET", requestType);
}

std::shared_ptr<JsonResponse> RestApi::postJson(const Url& url, const std::string& jsonString,
                                                RequestType requestType) {
  return requestJson(url, jsonString, "POST", requestType);
}

std::shared_ptr<JsonResponse> RestApi::putJson(const Url& url, const std::string& jsonString,
                                               RequestType requestType) {
  return requestJson(url, jsonString, "PUT", requestType);
}

std::shared_ptr<JsonResponse> RestApi::deleteJson(const Url& url, RequestType requestType) {
  return requestJson(url, "", "DELETE", requestType);
}

std::shared_ptr<JsonResponse> RestApi::requestJson(const Url& url, const std::string& jsonString,
                                                   const std::string& requestMethod,
                                                   RequestType requestType) {
  auto result = std::make_shared<JsonResponse>(requestType);

  // The HTTP client keeps no response cache, so every request goes to the server as the cache
  // policy asks; nothing to switch off.
  platform::HttpRequest request;
  request.url = url.absoluteString();
  request.timeout = kTimeout;
  request.body = internal::toValidUtf8(jsonString);
  request.method = requestMethod;
  request.headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
  request.headers.emplace_back("Accept", "application/json");

  // One write, so that the three lines stay together when many threads send at once.
  writeDiagnosticLine(
      {"-----\nREQUEST JSON. ", requestMethod, " @\u00A0", request.url, "\n----- "});

  setHeader(request, "Authorization", DoniveraSDK::sharedInstance().getKey());
  request.caFile = Settings::caFile();

  platform::HttpOutcome outcome = platform::sharedHttpClient()->perform(std::move(request));

  // The answer text is stored exactly as received (only ill-formed UTF-8 is replaced), so valid
  // JSON stays valid.
  if (!outcome.answer) {
    const std::string address = url.absoluteString();
    // Read again here rather than kept from above: a copy per request only for the failures.
    const std::string caFile = Settings::caFile();
    const std::string message = noAnswerMessage(outcome, requestMethod, address, caFile);
    writeDiagnosticLine("REQUEST FAILED. " + requestMethod + " @\u00A0" + address + ": " + message +
                        " (" + outcome.failure + ")");
    if (outcome.reason == platform::HttpFailure::caFileUnusable) {
      reportCaFileOnce(caFile);
    }
    HttpJsonError error(kNoAnswerCode);
    error.body = noAnswerText(internal::toValidUtf8(message));
    result->setBody(error.toJson());
    result->setStatus(0);
    result->setDelivery(outcome.requestSent ? RequestDelivery::unanswered
                                            : RequestDelivery::notSent);
    return result;
  }
  const auto status = static_cast<std::ptrdiff_t>(outcome.answer->status);
  auto text = internal::toValidUtf8(std::move(outcome.answer->body));
  result->setStatus(status);
  if (status == 200 || status == 201) {
    result->setBody(std::move(text));
  } else {
    HttpJsonError error(status);
    error.body = std::move(text);
    result->setBody(error.toJson());
  }
  return result;
}

} // namespace donivera
