// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace donivera::cli {

/// Aligned text columns for the terminal. Cells are one line each and shown through
/// Terminal::printable, so an answer can never move the cursor, change the terminal's state or
/// reorder what is shown. When a width is given, the widest columns give way first and cut
/// cells end in "…"; columns and rows kept whole are never cut. A table with a header that cannot
/// hold at the width, even with its other columns narrowed, prints each row as a block of
/// `name value` lines instead.
class Table {
public:
  /// A table with a header row of these titles; an empty list makes a table without header whose
  /// column count is set by its first row.
  explicit Table(std::vector<std::string> headers = {});

  /// Adds one row; missing cells are empty, extra cells are dropped. A row kept `whole` is never
  /// cut (a field-per-line record's id or address).
  void addRow(std::vector<std::string> cells, bool whole = false);

  /// Keeps a column whole when the table must shrink (identifiers and addresses a reader copies).
  void keepWhole(std::size_t column);

  /// The terminal's SGR parameters ("31") for a cell, or "" for none; given the row and column.
  using Styler = std::function<std::string(const std::vector<std::string>& row, std::size_t)>;

  /// Colours cells as `styler` says; the widths are those of the text alone.
  void style(Styler styler) { styler_ = std::move(styler); }

  std::size_t rowCount() const { return rows_.size(); }

  /// Writes the table, each line cut to `width` display columns when given; coloured as
  /// style() says only with `colour`.
  void print(std::ostream& out, std::optional<std::size_t> width, bool colour = false) const;

  /// How many columns `text` takes on a terminal (one per code point).
  static std::size_t displayWidth(const std::string& text);

  /// `text` cut to `width` display columns, with "…" as its last column when it was cut.
  static std::string cut(const std::string& text, std::size_t width);

private:
  struct Row {
    std::vector<std::string> cells;
    bool whole = false;
  };

  bool isWhole(std::size_t column) const;
  std::vector<std::size_t> naturalWidths() const;
  std::vector<std::size_t> columnWidths(std::optional<std::size_t> width) const;
  /// Whether the columns fit in `width` with every column that may give way still readable.
  bool holds(std::size_t width) const;
  std::string styled(const Row& row, std::size_t column, std::string text) const;
  std::string renderRow(const Row& row, const std::vector<std::size_t>& widths, bool colour) const;
  void printBlocks(std::ostream& out, std::size_t width, bool colour) const;

  std::vector<std::string> headers_;
  std::vector<Row> rows_;
  std::size_t columns_ = 0;
  std::vector<std::size_t> whole_;
  Styler styler_;
};

} // namespace donivera::cli
