// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/internal/PropertyList.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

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

// Every file there once crashed or exhausted libplist. Binary texts with a NUL inside read as
// whatever libplist makes of them; the deep-* shapes (nesting, shared and cyclic references) must
// be refused before libplist recurses through them.
TEST(PlistReader, RegressionInputsNeitherCrashNorPass) {
  int replayed = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(kSource / "fuzz/regressions/plist")) {
    const auto bytes = readFile(entry.path());
    ASSERT_FALSE(bytes.empty()) << entry.path();
    const auto dictionary = parsePlistDictionary(bytes);
    if (entry.path().filename().string().starts_with("deep-")) {
      EXPECT_FALSE(dictionary) << entry.path();
    }
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

// A binary list with 4-byte offsets and references: `objects` are the encoded objects, the first
// is the root.
std::string binaryPlist(const std::vector<std::string>& objects) {
  const auto bigEndian = [](std::uint64_t value, int width) {
    std::string out;
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
      out += static_cast<char>((value >> shift) & 0xFF);
    }
    return out;
  };
  std::string out = "bplist00";
  std::vector<std::size_t> offsets;
  for (const auto& object : objects) {
    offsets.push_back(out.size());
    out += object;
  }
  const std::size_t table = out.size();
  for (const auto offset : offsets) {
    out += bigEndian(offset, 4);
  }
  out += std::string(6, '\0') + '\x04' + '\x04';
  return out + bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
}

std::string refs(std::initializer_list<std::uint32_t> indexes) {
  std::string out;
  for (const auto index : indexes) {
    out += std::string{'\0', '\0', static_cast<char>(index >> 8), static_cast<char>(index & 0xFF)};
  }
  return out;
}

// The scan must not refuse what a real key file may hold: a little nesting, markup that only
// looks like tags, and (in binary) one string shared by several references.
TEST(PlistReader, ShallowShapesStillRead) {
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <!-- </dict></dict></array> <array><array> -->
  <key>API_KEY</key><string><![CDATA[</dict>]]>k</string>
  <key>nested</key><array><dict><key>a</key><array><dict/><array/></array></dict></array>
</dict></plist>)";
  auto fromXml = parsePlistDictionary(xml);
  ASSERT_TRUE(fromXml);
  EXPECT_EQ(fromXml->at("nested").type, PlistValue::Type::Array);

  // {"a": "v", "b": "v", "c": ["v", "v"]}, every "v" the same object.
  const std::string binary = binaryPlist({"\xD3" + refs({1, 2, 3, 4, 4, 5}),
                                          "\x51"
                                          "a",
                                          "\x51"
                                          "b",
                                          "\x51"
                                          "c",
                                          "\x51"
                                          "v",
                                          "\xA2" + refs({4, 4})});
  auto fromBinary = parsePlistDictionary(binary);
  ASSERT_TRUE(fromBinary);
  EXPECT_EQ(fromBinary->at("b").text, "v");
  EXPECT_EQ(fromBinary->at("c").type, PlistValue::Type::Array);
}

// libplist aborts when it hands back a root key with a NUL in it: ASCII or UTF-16, with its length
// in the marker or after it. Such a list still reads, its key ending at the NUL.
TEST(PlistReader, ARootKeyWithANulIsReadWithoutAborting) {
  const std::string value = "\x51"
                            "v";
  for (const std::string& key :
       {std::string("\x53"
                    "a\0b",
                    4),
        std::string("\x62\0a\0\0", 5),
        std::string("\x5F\x10\x11") + std::string(16, 'k') + std::string(1, '\0')}) {
    const auto dictionary = parsePlistDictionary(binaryPlist({"\xD1" + refs({1, 2}), key, value}));
    ASSERT_TRUE(dictionary);
    ASSERT_EQ(dictionary->size(), 1u);
    EXPECT_EQ(dictionary->begin()->first.find('\0'), std::string::npos);
    EXPECT_EQ(dictionary->begin()->second.text, "v");
  }
}

TEST(PlistReader, NestingPastTheBoundIsRefused) {
  const std::string head = "<plist><dict><key>k</key>";
  const auto xmlArrays = [&](int depth) {
    std::string out = head;
    for (int i = 0; i < depth; ++i) {
      out += "<array>";
    }
    for (int i = 0; i < depth; ++i) {
      out += "</array>";
    }
    return out + "</dict></plist>";
  };
  EXPECT_TRUE(parsePlistDictionary(xmlArrays(8)));
  EXPECT_FALSE(parsePlistDictionary(xmlArrays(40)));
  // Closers hidden where libplist does not read them must not buy depth back.
  std::string hidden = head;
  for (int i = 0; i < 40; ++i) {
    hidden += "<array><!--</array>-->";
  }
  EXPECT_FALSE(parsePlistDictionary(hidden));
}

} // namespace
} // namespace donivera::platform
