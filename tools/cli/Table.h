// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace donivera::cli {

/// Aligned text columns for the terminal. Cells are one line each and shown through
/// Terminal::printable, so an answer can never move the cursor, change the terminal's state or
/// reorder what is shown. When a width is given, the widest columns give way first and cut
/// cells end in "…".
class Table {
public:
  /// A table with a header row of these titles; an empty list makes a table without header whose
  /// column count is set by its first row.
  explicit Table(std::vector<std::string> headers = {});

  /// Adds one row; missing cells are empty, extra cells are dropped.
  void addRow(std::vector<std::string> cells);

  /// Keeps a column whole when the table must shrink (identifiers a reader copies).
  void keepWhole(std::size_t column);

  std::size_t rowCount() const { return rows_.size(); }

  /// Writes the table, each line cut to `width` display columns when given.
  void print(std::ostream& out, std::optional<std::size_t> width) const;

  /// How many columns `text` takes on a terminal (one per code point).
  static std::size_t displayWidth(const std::string& text);

  /// `text` cut to `width` display columns, with "…" as its last column when it was cut.
  static std::string cut(const std::string& text, std::size_t width);

private:
  std::vector<std::size_t> columnWidths(std::optional<std::size_t> width) const;
  std::string renderRow(const std::vector<std::string>& cells,
                        const std::vector<std::size_t>& widths) const;

  std::vector<std::string> headers_;
  std::vector<std::vector<std::string>> rows_;
  std::size_t columns_ = 0;
  std::vector<std::size_t> whole_;
};

} // namespace donivera::cli
