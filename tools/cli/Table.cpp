// SPDX-License-Identifier: Apache-2.0
#include "Table.h"

#include "Terminal.h"

#include <algorithm>
#include <numeric>

namespace donivera::cli {

namespace {

constexpr std::size_t kGap = 2;
// Below this a column says nothing; past it the line itself is cut.
constexpr std::size_t kNarrowest = 4;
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

void Table::addRow(std::vector<std::string> cells) {
  if (columns_ == 0) {
    columns_ = cells.size();
  }
  cells.resize(columns_);
  for (auto& cell : cells) {
    cell = Terminal::printable(cell);
  }
  rows_.push_back(std::move(cells));
}

void Table::keepWhole(std::size_t column) {
  whole_.push_back(column);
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
    std::size_t next = end + 1;
    while (next < text.size() && isContinuationByte(text[next])) {
      ++next;
    }
    if (kept + 1 == width) {
      break;
    }
    ++kept;
    end = next;
  }
  return text.substr(0, end) + kEllipsis;
}

std::vector<std::size_t> Table::columnWidths(std::optional<std::size_t> width) const {
  std::vector<std::size_t> widths(columns_, 0);
  auto widen = [&widths](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], displayWidth(cells[i]));
    }
  };
  widen(headers_);
  for (const auto& row : rows_) {
    widen(row);
  }
  if (!width || columns_ == 0) {
    return widths;
  }
  auto total = [&widths] {
    return std::accumulate(widths.begin(), widths.end(), std::size_t{0}) +
           kGap * (widths.size() - 1);
  };
  while (total() > *width) {
    std::size_t widest = columns_;
    for (std::size_t i = 0; i < columns_; ++i) {
      bool whole = std::find(whole_.begin(), whole_.end(), i) != whole_.end();
      if (!whole && (widest == columns_ || widths[i] > widths[widest])) {
        widest = i;
      }
    }
    if (widest == columns_ || widths[widest] <= kNarrowest) {
      break;
    }
    --widths[widest];
  }
  return widths;
}

std::string Table::renderRow(const std::vector<std::string>& cells,
                             const std::vector<std::size_t>& widths) const {
  std::string line;
  for (std::size_t i = 0; i < columns_; ++i) {
    std::string cell = cut(cells[i], widths[i]);
    line += cell;
    if (i + 1 < columns_) {
      line.append(widths[i] - displayWidth(cell) + kGap, ' ');
    }
  }
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

void Table::print(std::ostream& out, std::optional<std::size_t> width) const {
  auto widths = columnWidths(width);
  auto emit = [&](const std::vector<std::string>& cells) {
    // Columns at their narrowest may still not fit: then the line itself is cut.
    std::string line = renderRow(cells, widths);
    out << (width ? cut(line, *width) : line) << '\n';
  };
  if (!headers_.empty()) {
    emit(headers_);
  }
  for (const auto& row : rows_) {
    emit(row);
  }
}

} // namespace donivera::cli
