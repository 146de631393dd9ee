// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace donivera::internal {

/// Writes one flat JSON object in the request-body text format: members in the order they are
/// added, `": "` after each name, `", "` between members, no white space inside the braces.
/// The same writer serves the request records and the transport's error document, so the two can
/// never drift apart. The pretty form puts one member per line, indented by two spaces.
class JsonWriter {
public:
  enum class Layout { Compact, Pretty };

  explicit JsonWriter(Layout layout = Layout::Compact);

  JsonWriter& text(std::string_view name, std::string_view value);
  JsonWriter& integer(std::string_view name, std::int64_t value);
  JsonWriter& boolean(std::string_view name, bool value);
  JsonWriter& null(std::string_view name);

  /// The finished object; the writer is spent afterwards.
  std::string finish();

  /// `value` as a JSON string with its quotes. Bytes from 0x80 up pass unchanged, so UTF-8 text
  /// stays as it is.
  static void appendString(std::string& out, std::string_view value);

private:
  bool begin(std::string_view name);

  Layout layout_;
  std::string out_;
  bool first_ = true;
};

} // namespace donivera::internal
