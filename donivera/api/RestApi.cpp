// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/RestApi.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <utility>

#include "donivera/api/HttpJsonError.h"
#include "donivera/api/internal/Utf8.h"
#include "donivera/platform/internal/HttpClient.h"
#include "donivera/core/Diagnostics.h"
#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/core/Settings.h"

namespace donivera {
namespace {

constexpr std::chrono::milliseconds kTimeout{5000};
constexpr std::ptrdiff_t kNoAnswerCode = 408;

void setHeader(platform::HttpRequest& request, std::string name, std::string value) {
  std::erase_if(request.headers, [&](const auto& header) {
    const auto& other = header.first;
    return other.size() == name.size() &&
           std::equal(other.begin(), other.end(), name.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  });
  request.headers.emplace_back(std::move(name), std::move(value));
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
  writeDiagnosticLine("-----\nREQUEST JSON. " + requestMethod + " @\u00A0" + url.absoluteString() +
                      "\n----- ");

  setHeader(request, "Authorization", DoniveraSDK::sharedInstance().getKey());
  request.caFile = Settings::caFile();

  platform::HttpOutcome outcome = platform::sharedHttpClient()->perform(std::move(request));

  // The answer text is stored exactly as received (only ill-formed UTF-8 is replaced), so valid
  // JSON stays valid.
  if (!outcome.answer) {
    HttpJsonError error(kNoAnswerCode);
    error.body = TIMEOUT_TEXT;
    result->setBody(error.toJson());
    result->setStatus(0);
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
