// SPDX-License-Identifier: Apache-2.0
#include "Terminal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace donivera::cli {
namespace {

using namespace std::string_literals;

// Feeds control characters, bidirectional marks and broken UTF-8 to Terminal and compares the
// results with exact expectations. The first test runs a table of texts through printable. The
// second passes a JSON dump through inertJson and checks both that the raw bytes are gone and that
// the parsed document is unchanged.
TEST(Terminal, PrintableBlanksEveryCharacterThatSteersAndKeepsTheRest) {
  struct Case {
    std::string text;
    // A valid character that steers gives one blank however many bytes it has: the three bytes of
    // U+202E become one space. Broken input is counted by byte instead, so the two bytes left of a
    // cut sequence give two U+FFFD.
    std::string shown;
  };
  for (const auto& c : std::vector<Case>{
           {"Fundación 💧 Agua", "Fundación 💧 Agua"},
           {"a\x1b[2J\x1b[Hb", "a [2J [Hb"},
           {"tab\there\r\nnext\0x"s, "tab here  next x"},
           {"del\x7f", "del "},
           {"csi\xc2\x9b"
            "31m",
            "csi 31m"}, // U+009B, the one-byte CSI
           {"nel\xc2\x85"
            "x",
            "nel x"}, // U+0085
           {"\xe2\x80\xae"
            "evil",
            " evil"}, // U+202E right-to-left override
           {"\xe2\x81\xa6"
            "iso\xe2\x81\xa9",
            " iso "},                      // U+2066 .. U+2069 isolates
           {"\xe2\x80\x8f\xd8\x9c", "  "}, // U+200F, U+061C marks
           {"line\xe2\x80\xa8para\xe2\x80\xa9", "line para "},
           // Bytes that are no UTF-8, a raw 0x9B among them, are shown as U+FFFD.
           {"raw\x9b"
            "2J",
            "raw\xef\xbf\xbd"
            "2J"},
           {"cut\xe2\x80", "cut\xef\xbf\xbd\xef\xbf\xbd"},
           {"over\xc0\x9b", "over\xef\xbf\xbd\xef\xbf\xbd"}, // an overlong ESC-like form
           {"sur\xed\xa0\x80", "sur\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
       }) {
    EXPECT_EQ(Terminal::printable(c.text), c.shown) << c.text;
  }
}

TEST(Terminal, InertJsonEscapesWhatSteersAndReadsBackTheSame) {
  // The literal is split because a hex escape takes in every hex digit after it: \x7f followed
  // directly by b would be read as \x7fb.
  const std::string hostile = "a\x7f"
                              "b\xc2\x9b"
                              "c\xc2\x85"
                              "d\xe2\x80\xae"
                              "e\xe2\x80\xa8"
                              "f\x1b";
  nlohmann::json doc = {{"name", hostile}, {"n", 1}};
  // The dump already escapes ESC, but leaves DEL and the non-ASCII characters raw for inertJson to
  // deal with.
  std::string text = Terminal::inertJson(doc.dump(2));
  for (const std::string& raw :
       {"\x7f"s, "\xc2\x9b"s, "\xc2\x85"s, "\xe2\x80\xae"s, "\xe2\x80\xa8"s, "\x1b"s}) {
    EXPECT_EQ(text.find(raw), std::string::npos) << text;
  }
  EXPECT_NE(text.find(R"(\u007f)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(\u202e)"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  \"n\": 1"), std::string::npos) << "layout is kept: " << text;
  EXPECT_EQ(nlohmann::json::parse(text), doc);
}

} // namespace
} // namespace donivera::cli
