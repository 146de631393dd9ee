// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace donivera::cli {

/// What the CLI needs to know about where its output goes.
class Terminal {
public:
  /// True when the file descriptor is a terminal.
  static bool isTerminal(int fd);

  /// Whether to colour what goes to `fd`: a terminal, NO_COLOR unset or empty, and a TERM that
  /// is not "dumb".
  static bool colour(int fd);

  /// The width to cut tables to: the terminal's columns when standard output is one, else
  /// $COLUMNS when set, else none (piped output keeps whole lines).
  static std::optional<std::size_t> outputWidth();

  /// Whether a character can steer a terminal rather than show as text: C0 and C1 controls, DEL,
  /// the bidirectional marks, embeddings, overrides and isolates, and the line and paragraph
  /// separators.
  static bool steers(char32_t c);

  /// `text` as it may be shown on a terminal: every character that steers becomes a blank, and
  /// bytes that are not UTF-8 (a lone 0x9B is a CSI to some terminals) become U+FFFD. Every text
  /// from outside (a server, a page, a file, the command line) goes through here when printed.
  static std::string printable(std::string_view text);

  /// A JSON document with every character that steers, other than the C0 controls a JSON writer
  /// escapes itself, written as a \u escape: the same document to a reader, inert on a terminal.
  /// Bytes that are not UTF-8 become U+FFFD.
  static std::string inertJson(std::string_view json);
};

} // namespace donivera::cli
