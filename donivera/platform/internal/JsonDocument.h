// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/JsonNode.h"

#include <memory>
#include <string_view>

namespace donivera::platform {

/// A parsed JSON text. Any top-level value is accepted; a text that is not valid JSON (invalid
/// UTF-8, too deeply nested, truncated, empty) gives a document whose root is a null node.
/// Numbers beyond the range of a double read as the largest double of their sign instead of
/// spoiling the whole text.
///
/// The document owns everything its nodes point to; moving it keeps them valid.
///
/// @par Thread safety
/// `parse` may be called from any number of threads at once. A document may be read from several
/// threads at once, but not moved or destroyed while another thread reads it.
class JsonDocument {
public:
  /// Parses `text`; never throws (short of running out of memory).
  static JsonDocument parse(std::string_view text);

  JsonDocument(JsonDocument&&) noexcept;
  JsonDocument& operator=(JsonDocument&&) noexcept;
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;
  ~JsonDocument();

  /// The top-level value; null when the text was not valid JSON.
  JsonNode root() const noexcept;

private:
  struct Impl;
  explicit JsonDocument(std::unique_ptr<Impl> impl) noexcept;
  std::unique_ptr<Impl> impl_;
};

} // namespace donivera::platform
