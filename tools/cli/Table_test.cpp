// SPDX-License-Identifier: Apache-2.0
#include "Table.h"

#include <gtest/gtest.h>
#include <sstream>

namespace donivera::cli {
namespace {

// Leaves `colour` at its default, so the expected texts hold no colour sequences.
std::string printed(const Table& table, std::optional<std::size_t> width) {
  std::ostringstream out;
  table.print(out, width);
  return out.str();
}

TEST(Table, AlignsColumnsAndKeepsWholeLinesWithoutAWidth) {
  Table table({"ID", "NAME"});
  table.addRow({"ngo-aguaviva", "Fundación Agua Viva"});
  table.addRow({"n2", "B"});
  // Columns line up by code point, not by byte: "ó" is two bytes.
  EXPECT_EQ(printed(table, std::nullopt), "ID            NAME\n"
                                          "ngo-aguaviva  Fundación Agua Viva\n"
                                          "n2            B\n");
}

TEST(Table, TheWidestColumnGivesWayFirstAndCutCellsEndInAnEllipsis) {
  Table table({"ID", "DESCRIPTION"});
  table.addRow({"n1", "Water wells for villages in the Sahel"});
  // The ID takes 2, the gap 2, and the 37-wide description shrinks to the remaining 16: 15
  // characters and the ellipsis.
  std::string text = printed(table, 20);
  EXPECT_EQ(text, "ID  DESCRIPTION\n"
                  "n1  Water wells for…\n");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(Table::displayWidth(line), 20u) << line;
  }
}

TEST(Table, ColumnsKeptWholeAreNeverCut) {
  Table table({"ID", "NAME"});
  table.keepWhole(0);
  table.addRow({"cmp-filtros-andes", "Water filters in the Andes"});
  // The ID's 17 and the gap of 2 leave 11 for the name: ten characters and the ellipsis.
  EXPECT_EQ(printed(table, 30), "ID                 NAME\n"
                                "cmp-filtros-andes  Water filt…\n");
}

TEST(Table, LinesThatCannotShrinkFurtherAreCutToTheWidth) {
  Table table;
  table.addRow({"identifier", "another-identifier", "third-identifier"});
  // All three columns stop shrinking at 4, which makes 16 with the two gaps; that is over 12, so
  // print() cuts the line itself.
  std::string line = printed(table, 12);
  EXPECT_EQ(Table::displayWidth(line.substr(0, line.size() - 1)), 12u);
  // Four bytes: three for the ellipsis and one for the line break.
  EXPECT_EQ(line.substr(line.size() - 4), "\xE2\x80\xA6\n");
}

TEST(Table, CutNeverSplitsACharacter) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string expected;
  };
  // A text that fits exactly, cuts next to two-byte characters, width 1 where only the ellipsis
  // fits, and width 0 where nothing does.
  for (const auto& c : std::vector<Case>{{"Bogotá", 6, "Bogotá"},
                                         {"Bogotá", 5, "Bogo…"},
                                         {"ááá", 2, "á…"},
                                         {"abc", 1, "…"},
                                         {"abc", 0, ""}}) {
    EXPECT_EQ(Table::cut(c.text, c.width), c.expected) << c.text << " " << c.width;
  }
}

TEST(Table, ServerTextCannotBreakLinesOrSendTerminalControls) {
  Table table({"NAME"});
  table.addRow({"two\nlines\twith \x1b[31mred\x1b[0m and \x7f"});
  std::string text = printed(table, std::nullopt);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\x7f'), std::string::npos);
  // Each control becomes one space, so ESC leaves "[31m" as plain text after a second space; the
  // DEL at the end becomes a trailing space, which is trimmed.
  EXPECT_EQ(text, "NAME\ntwo lines with  [31mred [0m and\n");
}

TEST(Table, ShortRowsArePaddedAndLongOnesTrimmed) {
  Table table({"A", "B"});
  table.addRow({"1"});
  table.addRow({"1", "2", "3"});
  // The missing cell is empty and the padding before it is trimmed, so the first row is just "1";
  // the "3" is dropped.
  EXPECT_EQ(printed(table, std::nullopt), "A  B\n1\n1  2\n");
}

// Below the width where the readable columns and the whole ones fit, each row becomes a block.
TEST(Table, ATableThatCannotHoldPrintsBlocksWithIdsAndAddressesWhole) {
  Table table({"ID", "URL", "DESCRIPTION"});
  table.keepWhole(0);
  table.keepWhole(1);
  table.addRow({"ngo-aguaviva", "https://aguaviva.example.org", "Water for every village"});
  table.addRow({"ngo-x", "-", "Short"});
  // Gaps of 4, the whole 12 and 28, and 11 for DESCRIPTION make 55, so 60 holds; the description
  // gets the remaining 16.
  EXPECT_EQ(printed(table, 60), "ID            URL                           DESCRIPTION\n"
                                "ngo-aguaviva  https://aguaviva.example.org  Water for every…\n"
                                "ngo-x         -                             Short\n");
  // 40 is under 55. The labels take 11 and the gap 2, which leaves 27 for a value, enough for the
  // 23 of the longest description.
  EXPECT_EQ(printed(table, 40), "id           ngo-aguaviva\n"
                                "url          https://aguaviva.example.org\n"
                                "description  Water for every village\n"
                                "\n"
                                "id           ngo-x\n"
                                "url          -\n"
                                "description  Short\n");
  // Too narrow even for a block: what may give way is cut, the id and address never.
  std::string narrow = printed(table, 20);
  EXPECT_NE(narrow.find("url          https://aguaviva.example.org\n"), std::string::npos)
      << narrow;
  // 20 - 11 - 2 leaves 7: six characters, the space included, and the ellipsis.
  EXPECT_NE(narrow.find("description  Water …\n"), std::string::npos) << narrow;
}

TEST(Table, RowsKeptWholeAreNeverCut) {
  Table table;
  table.keepWhole(0);
  table.addRow({"summary", "Solar wells for twelve villages"});
  table.addRow({"page", "https://donivera.example.org/c/pozos-sahel"}, true);
  // The address widens the second column to 42, which shrinks to 24 - 7 - 2 = 15. The summary is
  // cut to that, while the whole row runs past it.
  EXPECT_EQ(printed(table, 24), "summary  Solar wells fo…\n"
                                "page     https://donivera.example.org/c/pozos-sahel\n");
}

TEST(Table, ColourWrapsTheCellButNotItsWidth) {
  Table table({"ID", "STATUS", "N"});
  table.addRow({"a", "active", "1"});
  table.addRow({"b", "-", "2"});
  table.style([](const std::vector<std::string>& row, std::size_t column) {
    return column == 1 && row[1] == "active" ? std::string("32") : std::string();
  });
  std::ostringstream coloured;
  table.print(coloured, 80, true);
  // The colour ends before the padding starts, so the columns line up as they do without it.
  EXPECT_EQ(coloured.str(), "ID  STATUS  N\n"
                            "a   \x1b[32mactive\x1b[0m  1\n"
                            "b   -       2\n");
  EXPECT_EQ(printed(table, 80), "ID  STATUS  N\na   active  1\nb   -       2\n");
}

} // namespace
} // namespace donivera::cli
