// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/api/Url.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace donivera {

/// The unfinished parts of an address. Texts are plain (not yet escaped) unless the member says
/// otherwise; url() escapes each part as a URL requires.
class UrlComponents {
public:
  /// A query name and its value, both plain text.
  using QueryItem = std::pair<std::string, std::string>;

  /// "https" for every address the library makes.
  std::string scheme;
  /// Host name, optionally with ":port".
  std::string host;

  /// The path as plain text; "/" separates segments.
  void setPath(const std::string& path);
  /// The path with its escapes already applied (for segments escaped one by one).
  void setPercentEncodedPath(std::string path) { encodedPath_ = std::move(path); }
  /// The path as it goes into the address, escapes applied.
  const std::string& percentEncodedPath() const noexcept { return encodedPath_; }

  /// Query items in order. An empty list still gives the address a "?"; no list, no query part.
  std::optional<std::vector<QueryItem>> queryItems;

  /// The finished absolute address.
  Url url() const;

private:
  std::string encodedPath_;
};

} // namespace donivera
