#include "donivera/platform/PropertyList.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace donivera::platform {
namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::filesystem::path kSource = DONIVERA_SOURCE_DIR;

TEST(PlistReader, TypesOfValuesAreToldApart) {
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>s</key><string>text</string>
  <key>i</key><integer>-5</integer>
  <key>r</key><real>2.5</real>
  <key>b</key><true/>
  <key>d</key><date>2026-01-01T00:00:00Z</date>
  <key>x</key><data>AAE=</data>
  <key>a</key><array/>
  <key>o</key><dict/>
</dict></plist>)";
  auto dict = parsePlistDictionary(xml);
  ASSERT_TRUE(dict);
  using T = PlistValue::Type;
  EXPECT_EQ(dict->at("s").type, T::String);
  EXPECT_EQ(dict->at("s").text, "text");
  EXPECT_EQ(dict->at("i").type, T::Integer);
  EXPECT_EQ(dict->at("r").type, T::Real);
  EXPECT_EQ(dict->at("b").type, T::Boolean);
  EXPECT_EQ(dict->at("d").type, T::Date);
  EXPECT_EQ(dict->at("x").type, T::Data);
  EXPECT_EQ(dict->at("a").type, T::Array);
  EXPECT_EQ(dict->at("o").type, T::Dictionary);
}

TEST(PlistReader, BrokenInputGivesNothing) {
  for (const std::string& bytes :
       {std::string(), std::string("bplist00"), std::string("<plist>"), std::string("\0\0\0", 3),
        std::string("<plist><array/></plist>")}) {
    EXPECT_FALSE(parsePlistDictionary(bytes)) << bytes;
  }
}

// Binary input can carry a NUL inside a string or key; libplist aborts on those if asked naively.
TEST(PlistReader, NulInsideBinaryTextDoesNotAbort) {
  for (const char* name : {"embedded-nul-key.bplist", "embedded-nul-string.bplist"}) {
    auto bytes = readFile(kSource / "fuzz/regressions/plist" / name);
    ASSERT_FALSE(bytes.empty()) << name;
    (void)parsePlistDictionary(bytes);
  }
}

} // namespace
} // namespace donivera::platform
