// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <ostream>
#include <string>

namespace donivera {

/// A finished absolute address, already escaped, as the library sends it.
class Url {
public:
  Url() = default;
  /// Takes an address that is already escaped.
  explicit Url(std::string absolute) : absolute_(std::move(absolute)) {}

  /// The whole address text, for instance "https://host/v3/ngos?limit=10".
  const std::string& absoluteString() const noexcept { return absolute_; }
  /// Whether the address text is empty, as a default-made `Url` is.
  bool empty() const noexcept { return absolute_.empty(); }

  /// Two addresses are equal when their texts are.
  friend bool operator==(const Url&, const Url&) = default;
  /// Writes the address text.
  friend std::ostream& operator<<(std::ostream& os, const Url& url) { return os << url.absolute_; }

private:
  std::string absolute_;
};

} // namespace donivera
