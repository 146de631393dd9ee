// SPDX-License-Identifier: Apache-2.0
#include "SandboxAdmin.h"

#include <curl/curl.h>

namespace donivera::bench {

// Sends blocking HTTPS requests to the sandbox through one curl easy handle, which the object owns
// from construction to destruction. get() and post() put their request method on that handle, then
// perform() sets the other options, runs the transfer and returns the status. Options outlast a
// call, so get() has to switch the handle back after a post().
SandboxAdmin::SandboxAdmin(std::string host, std::string caFile)
    : host_(std::move(host)), caFile_(std::move(caFile)), easy_(curl_easy_init()) {}

SandboxAdmin::~SandboxAdmin() {
  curl_easy_cleanup(static_cast<CURL*>(easy_));
}

long SandboxAdmin::get(const std::string& path, std::string& body) {
  curl_easy_setopt(static_cast<CURL*>(easy_), CURLOPT_HTTPGET, 1L);
  return perform(path, body);
}

long SandboxAdmin::post(const std::string& path, const std::string& json, std::string& body) {
  CURL* e = static_cast<CURL*>(easy_);
  // Set before the copy below: curl takes this many bytes from the pointer then.
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(json.size()));
  curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, json.c_str());
  return perform(path, body);
}

long SandboxAdmin::perform(const std::string& path, std::string& body) {
  CURL* e = static_cast<CURL*>(easy_);
  const std::string url = "https://" + host_ + path;
  body.clear();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_CAINFO, caFile_.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(
      e, CURLOPT_WRITEFUNCTION, +[](char* d, std::size_t s, std::size_t n, void* u) {
        static_cast<std::string*>(u)->append(d, s * n);
        return s * n;
      });
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
  // Stays 0 when the transfer fails, even if part of an answer is in `body`.
  long status = 0;
  if (curl_easy_perform(e) == CURLE_OK) {
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  }
  return status;
}

} // namespace donivera::bench
