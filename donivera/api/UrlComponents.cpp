// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/UrlComponents.h"

#include "donivera/platform/internal/PercentEncoding.h"

namespace donivera {

// Joins scheme, host, path and query into one address. The host and the query items are escaped in
// url(), but the path already when it is stored, so url() adds it unchanged to avoid escaping it
// twice.
void UrlComponents::setPath(const std::string& path) {
  encodedPath_ = platform::encodePath(path);
}

Url UrlComponents::url() const {
  std::string text = scheme + "://" + platform::encodeHost(host) + encodedPath_;
  if (queryItems) {
    text.push_back('?');
    bool first = true;
    for (const auto& [name, value] : *queryItems) {
      if (!first) {
        text.push_back('&');
      }
      first = false;
      text += platform::encodeQueryItem(name);
      text.push_back('=');
      text += platform::encodeQueryItem(value);
    }
  }
  return Url(std::move(text));
}

} // namespace donivera
