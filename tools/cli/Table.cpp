// SPDX-License-Identifier: Apache-2.0
#include "Table.h"

#include "Terminal.h"

#include <algorithm>
#include <cctype>
#include <numeric>

namespace donivera::cli {

namespace {

constexpr std::size_t kGap = 2;
// Below this a column says nothing; past it the line itself is cut.
constexpr std::size_t kNarrowest = 4;
// A column that may give way still needs this much to be read, unless its texts are shorter.
constexpr std::size_t kReadable = 8;
// Three bytes but one display column, which is why cut() counts columns and not bytes.
const std::string kEllipsis = "\xE2\x80\xA6";

bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

Table::Table(std::vector<std::string> headers) : columns_(headers.size()) {
  for (auto& header : headers) {
    headers_.push_back(Terminal::printable(header));
  }
}

void Table::addRow(std::vector<std::string> cells, bool whole) {
  // With headers the count is already fixed; without them the first row sets it. The resize()
  // below brings each row to that count, so renderRow() can index its cells up to columns_.
  if (columns_ == 0) {
    columns_ = cells.size();
  }
  cells.resize(columns_);
  for (auto& cell : cells) {
    // Done once, on the way in, so that widths and cuts are worked out on the text as shown:
    // well-formed UTF-8 without line breaks.
    cell = Terminal::printable(cell);
  }
  rows_.push_back({std::move(cells), whole});
}

void Table::keepWhole(std::size_t column) {
  whole_.push_back(column);
}

bool Table::isWhole(std::size_t column) const {
  return std::find(whole_.begin(), whole_.end(), column) != whole_.end();
}

std::size_t Table::displayWidth(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !isContinuationByte(c); }));
}

std::string Table::cut(const std::string& text, std::size_t width) {
  if (displayWidth(text) <= width) {
    return text;
  }
  if (width == 0) {
    return {};
  }
  std::size_t kept = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    // A step takes a lead byte together with its continuation bytes, so the cut falls between
    // characters.
    std::size_t next = end + 1;
    while (next < text.size() && isContinuationByte(text[next])) {
      ++next;
    }
    // The last column is kept for the ellipsis: "Bogotá" at width 5 keeps four characters, then
    // "…".
    if (kept + 1 == width) {
      break;
    }
    ++kept;
    end = next;
  }
  return text.substr(0, end) + kEllipsis;
}

std::vector<std::size_t> Table::naturalWidths() const {
  std::vector<std::size_t> widths(columns_, 0);
  auto widen = [&widths](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], displayWidth(cells[i]));
    }
  };
  widen(headers_);
  for (const auto& row : rows_) {
    widen(row.cells);
  }
  return widths;
}

// Each round takes one off the widest column that may give way, the leftmost on a tie. Natural
// widths 2 and 37 with a gap of 2 make 41; at width 20 the second column loses 21 and ends at 16.
std::vector<std::size_t> Table::columnWidths(std::optional<std::size_t> width) const {
  auto widths = naturalWidths();
  if (!width || columns_ == 0) {
    return widths;
  }
  auto total = [&widths] {
    return std::accumulate(widths.begin(), widths.end(), std::size_t{0}) +
           kGap * (widths.size() - 1);
  };
  while (total() > *width) {
    // columns_ is no valid index and stands for "none found yet".
    std::size_t widest = columns_;
    for (std::size_t i = 0; i < columns_; ++i) {
      if (!isWhole(i) && (widest == columns_ || widths[i] > widths[widest])) {
        widest = i;
      }
    }
    // Nothing more may shrink. The total can still exceed the width here, which print() handles by
    // cutting the line.
    if (widest == columns_ || widths[widest] <= kNarrowest) {
      break;
    }
    --widths[widest];
  }
  return widths;
}

bool Table::holds(std::size_t width) const {
  // Without headers there are no titles to label a block with, so such a table is always laid out
  // in columns.
  if (headers_.empty() || columns_ == 0) {
    return true;
  }
  auto natural = naturalWidths();
  // A whole column needs its natural width; another needs kReadable or its title's width,
  // whichever is larger, but no more than its natural width. With 12 and 28 whole and 23 under an
  // 11-wide title: 4 + 12 + 28 + 11 = 55.
  std::size_t need = kGap * (columns_ - 1);
  for (std::size_t i = 0; i < columns_; ++i) {
    need += isWhole(i) ? natural[i]
                       : std::min(natural[i], std::max(kReadable, displayWidth(headers_[i])));
  }
  return need <= width;
}

std::string Table::styled(const Row& row, std::size_t column, std::string text) const {
  if (!styler_) {
    return text;
  }
  auto sgr = styler_(row.cells, column);
  return sgr.empty() || text.empty() ? text : "\x1b[" + sgr + "m" + text + "\x1b[0m";
}

std::string Table::renderRow(const Row& row, const std::vector<std::size_t>& widths,
                             bool colour) const {
  std::string line;
  for (std::size_t i = 0; i < columns_; ++i) {
    std::string cell = row.whole ? row.cells[i] : cut(row.cells[i], widths[i]);
    line += colour ? styled(row, i, cell) : cell;
    if (i + 1 < columns_) {
      // A cell of a whole row may be wider than its column: the padding is then 0, where the
      // unsigned difference would wrap around. It is measured on the uncoloured cell.
      std::size_t pad = widths[i] > displayWidth(cell) ? widths[i] - displayWidth(cell) : 0;
      line.append(pad + kGap, ' ');
    }
  }
  // On a line of spaces only, find_last_not_of gives npos, npos + 1 is 0 and the whole line is
  // erased.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

void Table::printBlocks(std::ostream& out, std::size_t width, bool colour) const {
  std::vector<std::string> labels;
  std::size_t labelWidth = 0;
  for (const auto& header : headers_) {
    std::string label = header;
    std::transform(label.begin(), label.end(), label.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    labelWidth = std::max(labelWidth, displayWidth(label));
    labels.push_back(label);
  }
  // The comparison guards the unsigned subtraction. With 11-wide labels, width 20 leaves 7 for a
  // value, and width 12 falls back to kNarrowest.
  const std::size_t room =
      std::max(kNarrowest, width > labelWidth + kGap ? width - labelWidth - kGap : 0);
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (r > 0) {
      out << '\n';
    }
    const auto& row = rows_[r];
    for (std::size_t i = 0; i < columns_; ++i) {
      std::string value = isWhole(i) || row.whole ? row.cells[i] : cut(row.cells[i], room);
      std::string line = labels[i];
      line.append(labelWidth - displayWidth(labels[i]) + kGap, ' ');
      out << line << (colour ? styled(row, i, value) : value) << '\n';
    }
  }
}

void Table::print(std::ostream& out, std::optional<std::size_t> width, bool colour) const {
  if (width && !holds(*width)) {
    printBlocks(out, *width, colour);
    return;
  }
  auto widths = columnWidths(width);
  auto emit = [&](const Row& row) {
    // Columns at their narrowest may still not fit: then the line itself is cut, uncoloured.
    std::string plain = renderRow(row, widths, false);
    if (width && !row.whole && displayWidth(plain) > *width) {
      out << cut(plain, *width) << '\n';
    } else {
      out << (colour && styler_ ? renderRow(row, widths, true) : plain) << '\n';
    }
  };
  if (!headers_.empty()) {
    emit({headers_, false});
  }
  for (const auto& row : rows_) {
    emit(row);
  }
}

} // namespace donivera::cli
