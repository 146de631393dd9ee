// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/JsonNode.h"
#include "donivera/platform/internal/JsonDocument.h"
#include "tests/support/ProcessStatus.h"

#include <array>
#include <cfloat>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <malloc.h>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes serve malloc themselves; GCC ships no header for their interface.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace donivera::platform {
namespace {

using Kind = JsonNode::Kind;

// Reads `{"v": <json>}` so that every case below goes through member lookup as the parser does.
struct Value {
  // Declared before the node because members are initialised in this order, and the node is looked
  // up in the parsed document. The document must also live as long as the node is read.
  JsonDocument document;
  JsonNode node;
  // The snippet is pasted in as it stands, so one that doesn't parse spoils the wrapping object as
  // well and the node reads as null.
  explicit Value(const std::string& json)
      : document(JsonDocument::parse("{\"v\": " + json + "}")), node(document.root()["v"]) {}
};

// A scalar is a complete JSON text by itself, and spaces around it are allowed.
TEST(JsonDocument, AcceptsAnyTopLevelValue) {
  const struct {
    const char* text;
    Kind kind;
  } cases[] = {{"\"x\"", Kind::String}, {" 12 ", Kind::Number},  {"true", Kind::Boolean},
               {"null", Kind::Null},    {"[1, 2]", Kind::Array}, {"{\"a\": 1}", Kind::Object}};
  for (const auto& c : cases) {
    EXPECT_EQ(JsonDocument::parse(c.text).root().kind(), c.kind) << c.text;
  }
}

TEST(JsonDocument, InvalidTextReadsAsNull) {
  // Of the two long runs of brackets, the first is never closed, while the second is balanced and
  // can fail only for its depth: simdjson's default limit is 1024 levels. In "[01]" the fault is
  // the leading zero, which JSON forbids.
  const std::string cases[] = {
      "",
      "nul",
      "{",
      "[1,]",
      "{\"a\": 1} trailing",
      "\"\xff\xfe\"",           // invalid UTF-8
      "{\"a\":\"say \"hi\"\"}", // quotes whose backslashes were lost
      std::string(100000, '['), // deeper than any answer
      std::string(100000, '[') + std::string(100000, ']'),
      "[01]",
  };
  for (const auto& text : cases) {
    const JsonDocument document = JsonDocument::parse(text);
    // The message is cut to 40 characters so that a failure doesn't print 100000 brackets.
    EXPECT_EQ(document.root().kind(), Kind::Null) << text.substr(0, 40);
    // Lookups on a failed document must be as harmless as on a good one, because callers get no
    // other sign of the failure than a null root.
    EXPECT_EQ(document.root()["a"].kind(), Kind::Null);
    EXPECT_EQ(document.root().count(), 0U);
  }
}

TEST(JsonNode, LookupsNeverFail) {
  const JsonDocument document =
      JsonDocument::parse(R"({"a": 1, "list": [10, 20], "a": 2, "s": "text", "n": null})");
  const JsonNode root = document.root();
  EXPECT_EQ(root["a"].int64Value(), 1) << "a repeated key finds the first";
  EXPECT_TRUE(root["missing"].isNull());
  EXPECT_TRUE(root["s"]["a"].isNull()) << "member of a string";
  EXPECT_TRUE(root["list"]["0"].isNull()) << "member of an array";
  EXPECT_EQ(root["list"].at(1).int64Value(), 20);
  EXPECT_TRUE(root["list"].at(2).isNull()) << "past the end";
  EXPECT_TRUE(root.at(0).isNull()) << "index into an object";
  EXPECT_TRUE(root["n"].isNull());
  EXPECT_TRUE(root["missing"]["deeper"].at(3).isNull());
}

TEST(JsonNode, CountsElementsAndMembers) {
  const struct {
    const char* json;
    std::size_t count;
  } cases[] = {{"[1, 2, 3]", 3}, {"{\"a\": 1, \"b\": 2}", 2},
               {"[]", 0},        {"{}", 0},
               {"\"abc\"", 0},   {"12", 0},
               {"null", 0}};
  // Scalars count as 0, the same as empty containers, so a count of 0 does not tell the two apart.
  for (const auto& c : cases) {
    EXPECT_EQ(Value(c.json).node.count(), c.count) << c.json;
  }
}

// Turns nodes into their texts so that a whole list, order included, is compared in one step.
std::vector<std::string> texts(const std::vector<JsonNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& node : nodes) {
    out.push_back(node.text());
  }
  return out;
}

TEST(JsonNode, ElementsComeInDocumentOrder) {
  using Texts = std::vector<std::string>;
  EXPECT_EQ(texts(Value("[3, 1, 2]").node.elements()), (Texts{"3", "1", "2"}));
  // The names are out of alphabetical order on purpose: sorted by name, the values would come out
  // as b, c, a.
  EXPECT_EQ(texts(Value(R"({"z": "a", "a": "b", "m": "c"})").node.elements()),
            (Texts{"a", "b", "c"}))
      << "member values, names dropped";
  EXPECT_TRUE(Value("\"abc\"").node.elements().empty());
  EXPECT_TRUE(Value("null").node.elements().empty());

  EXPECT_EQ(texts(Value("[3, 1]").node.arrayView()), (Texts{"3", "1"}));
  EXPECT_TRUE(Value(R"({"a": 1})").node.arrayView().empty()) << "an object is no array";
}

TEST(JsonNode, ObjectViewKeepsTheFirstOfRepeatedNames) {
  // Small objects and large ones take different paths to find repeated names.
  for (const int extra : {0, 40}) {
    // Together with the "a" added last, the object has 4 members when extra is 0 and 44 when it is
    // 40, which puts the two runs on either side of the limit of 16 in walkMembers.
    std::string json = R"({"b": 1, "a": 2, "b": 3)";
    for (int i = 0; i < extra; ++i) {
      json += ", \"k" + std::to_string(i) + "\": " + std::to_string(i);
    }
    // This repeat comes after the extra names, so it must still be recognised with 40 others in
    // between.
    json += ", \"a\": 4}";
    const Value value(json);
    const auto members = value.node.objectView();
    // "b" and "a" count once each, hence 2 plus the extras.
    ASSERT_EQ(members.size(), static_cast<std::size_t>(2 + extra)) << extra;
    EXPECT_EQ(members[0].name, "b");
    EXPECT_EQ(members[0].value.int64Value(), 1);
    EXPECT_EQ(members[1].name, "a");
    EXPECT_EQ(members[1].value.int64Value(), 2);
    if (extra > 0) {
      // The last entry must be k39, not the repeated "a" that ends the text.
      EXPECT_EQ(members.back().name, std::string("k").append(std::to_string(extra - 1)));
    }
  }
  EXPECT_TRUE(Value("[1, 2]").node.objectView().empty());
  EXPECT_TRUE(Value("\"a\"").node.objectView().empty());
}

// Several keys in one walk must read exactly as looking each one up does.
TEST(JsonNode, MembersReadAsLookupsDo) {
  // "gone" appears in none of the texts, and "n" is an explicit null in the first; both must read
  // as null. The order differs from that of the members, so slots can't be filled by position.
  constexpr std::array<std::string_view, 4> names = {"b", "a", "gone", "n"};
  for (const char* json :
       {R"({"a": 2, "n": null, "b": 1, "b": 3, "a": 4})", R"({"a": {"b": 1}})", "[1, 2]", "7"}) {
    const Value value(json);
    std::array<JsonNode, names.size()> found;
    found.fill(value.node); // stale values must not survive
    value.node.members(names, found);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const JsonNode looked = value.node[names[i]];
      EXPECT_EQ(found[i].kind(), looked.kind()) << json << " " << names[i];
      EXPECT_EQ(found[i].text(), looked.text()) << json << " " << names[i];
      // Containers have no text, so it is the count that tells the nested object {"b": 1} from an
      // empty one.
      EXPECT_EQ(found[i].count(), looked.count()) << json << " " << names[i];
    }
  }
}

TEST(JsonNode, TextValue) {
  const struct {
    const char* json;
    const char* text;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("a\nb \"q\" \u00e9 \\")", "a\nb \"q\" \xc3\xa9 \\"},
      {"12", "12"},
      {"-7", "-7"},
      {"2.5", "2.5"},
      {"1.0", "1"},
      {"-0.0", "0"},
      {"0.1", "0.1"},
      {"1e21", "1e+21"},
      {"523.25", "523.25"},
      {"18446744073709551615", "18446744073709551615"},
      {"true", "true"},
      {"false", "false"},
      {"null", ""},
      {"[1]", ""},
      {R"({"a": "b"})", ""},
  };
  for (const auto& c : cases) {
    const Value value(c.json);
    EXPECT_EQ(value.node.text(), c.text) << c.json;
    // The view is the string itself, unescaped; every other value has none.
    EXPECT_EQ(value.node.stringView(), c.json[0] == '"' ? c.text : "") << c.json;
  }
  EXPECT_EQ(std::string(JsonDocument::parse(R"({"k": "a\u0000b"})").root()["k"].text()),
            std::string("a\0b", 3))
      << "an escaped NUL stays inside the text";
}

TEST(JsonNode, IntegerValue) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Fractions are cut towards zero, so 404.9 gives 404 and -404.9 gives -404. Text is read as far
  // as it makes a number: "1e3x" gives 1000, "1e" gives 1 because the exponent has no digits, and
  // "0x1A" stops at the x and gives 0. Among the large figures, 9223372036854775808 still fits an
  // unsigned integer, while 18446744073709551616 is refused by simdjson at first and arrives as a
  // double after parse has rewritten it.
  const struct {
    const char* json;
    std::int64_t value;
  } cases[] = {
      {"150", 150},
      {"-3", -3},
      {"404.9", 404},
      {"-404.9", -404},
      {"1e3", 1000},
      {R"("150")", 150},
      {R"(" 150")", 150},
      {R"("+7")", 7},
      {R"("404.9")", 404},
      {R"("12abc")", 12},
      {R"("1e3x")", 1000},
      {R"("1e")", 1},
      {R"("abc")", 0},
      {R"("")", 0},
      {R"("-")", 0},
      {R"("0x1A")", 0},
      {R"("inf")", 0},
      {R"("nan")", 0},
      {"true", 1},
      {"false", 0},
      {"null", 0},
      {"[5]", 0},
      {R"({"a": 5})", 0},
      // Beyond the range: saturate.
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"18446744073709551615", kMax},
      {"18446744073709551616", kMax},
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", kMin},
      {"1e19", kMax},
      {"-1e19", kMin},
      {"1e400", kMax},
      {"-1e400", kMin},
      {"1e-400", 0},
      {R"("99999999999999999999")", kMax},
      {R"("-99999999999999999999")", kMin},
      {R"("1e400")", kMax},
      {R"("-1e400")", kMin},
  };
  for (const auto& c : cases) {
    const Value value(c.json);
    EXPECT_EQ(value.node.int64Value(), c.value) << c.json;
    // The cast keeps the expected limits intact where ptrdiff_t has 64 bits; a narrower type would
    // saturate at its own limits.
    EXPECT_EQ(value.node.integerValue(), static_cast<std::ptrdiff_t>(c.value)) << c.json;
  }
}

TEST(JsonNode, FloatValue) {
  // FLT_MAX is about 3.4e38, so 1e39 lies beyond it and is pinned, whether written as a number or
  // as text. 1e-50 is smaller than the least float above zero and becomes 0.
  const struct {
    const char* json;
    float value;
  } cases[] = {
      {"2.5", 2.5F},
      {"523.5", 523.5F},
      {"7", 7.0F},
      {R"("2.5")", 2.5F},
      {R"("12abc")", 12.0F},
      {R"("x")", 0.0F},
      {"true", 1.0F},
      {"null", 0.0F},
      {"1e39", FLT_MAX},
      {"-1e39", -FLT_MAX},
      {"1e400", FLT_MAX},
      {R"("1e39")", FLT_MAX},
      {R"("-1e39")", -FLT_MAX},
      {R"("1e-50")", 0.0F},
      {"1e-50", 0.0F},
  };
  for (const auto& c : cases) {
    // Exact comparison works because 2.5, 523.5 and the other expected values are floats without
    // rounding.
    EXPECT_EQ(Value(c.json).node.floatValue(), c.value) << c.json;
  }
}

TEST(JsonDocument, HugeNumbersDoNotSpoilTheRestOfTheText) {
  // The two bare figures make simdjson refuse the text, so parse rewrites it and tries again. The
  // quoted digits are there to show that the rewriting changes numbers only.
  const JsonDocument document = JsonDocument::parse(
      R"({"big": 18446744073709551616, "far": -1e999, "s": "99999999999999999999999 1e999",)"
      R"( "esc": "\"123456789012345678901234567890\"", "after": "kept"})");
  const JsonNode root = document.root();
  EXPECT_EQ(root["after"].text(), "kept");
  EXPECT_EQ(root["big"].text(), "18446744073709551616") << "2^64 is a double exactly";
  // -1e999 is below the lowest double and is pinned to it.
  EXPECT_EQ(root["far"].text(), "-1.7976931348623157e+308");
  EXPECT_EQ(root["s"].text(), "99999999999999999999999 1e999") << "strings are left alone";
  // A scan that overlooked the backslashes would take the string as ended at the first escaped
  // quote and the digits after it for a number.
  EXPECT_EQ(root["esc"].text(), "\"123456789012345678901234567890\"");
  // A malformed number is still malformed.
  EXPECT_TRUE(JsonDocument::parse("[1e999, 01]").root().isNull());
}

TEST(JsonNode, TextContainment) {
  const JsonDocument document =
      JsonDocument::parse(R"({"t": "image/png", "u": "IMAGE/PNG", "n": 2.5, "b": true})");
  const JsonNode root = document.root();
  EXPECT_TRUE(root["t"].textContains("image/"));
  EXPECT_TRUE(root["t"].textContains("png"));
  EXPECT_FALSE(root["u"].textContains("image/")) << "case-sensitive";
  // Values that aren't strings are searched as their text, here "2.5" and, on the next line,
  // "true".
  EXPECT_TRUE(root["n"].textContains("."));
  EXPECT_TRUE(root["b"].textContains("ru"));
  // An absent member reads as empty text, which contains no needle but the empty one.
  EXPECT_FALSE(root["missing"].textContains("image/"));
}

TEST(JsonDocument, NodesStayValidWhileTheirDocumentLives) {
  JsonDocument first = JsonDocument::parse(R"({"name": "first", "list": ["x"]})");
  const JsonNode name = first.root()["name"];
  // A later parse on the same thread must not reuse the first document's storage.
  const JsonDocument second = JsonDocument::parse(R"({"name": "second"})");
  // The move hands over the storage itself and copies nothing, so a node taken before it still
  // points at live data.
  JsonDocument moved = std::move(first);
  EXPECT_EQ(name.text(), "first");
  EXPECT_EQ(moved.root()["list"].at(0).text(), "x");
  EXPECT_EQ(second.root()["name"].text(), "second");
}

TEST(JsonDocument, ReusedStorageNeverShowsAnEarlierText) {
  {
    // This document ends with the block, which puts its storage into the thread's pool for the
    // next parse to pick up.
    const JsonDocument big = JsonDocument::parse(R"({"name": "first", "list": [1, 2, 3, 4, 5]})");
    ASSERT_EQ(big.root()["name"].text(), "first");
  }
  // The storage of the document above is free for these; neither may show its values.
  const JsonDocument broken = JsonDocument::parse(R"({"name": "second", "list": [1,)");
  // The root is set only after a parse that succeeded, so reused storage can't show through a
  // failed one.
  EXPECT_TRUE(broken.root().isNull());
  EXPECT_EQ(broken.root()["name"].text(), "");
  const JsonDocument small = JsonDocument::parse(R"({"n": "x"})");
  // Members left over from an earlier text would make this count larger than 1.
  EXPECT_EQ(small.root().count(), 1U);
  EXPECT_EQ(small.root()["n"].text(), "x");
  EXPECT_TRUE(small.root()["name"].isNull());
}

TEST(JsonDocument, MayBeFreedOnAnotherThread) {
  std::vector<JsonDocument> documents;
  for (int i = 0; i < 4; ++i) {
    // Four documents are more than the two a thread keeps, so clearing them on the other thread
    // both fills its pool and frees the rest.
    documents.push_back(JsonDocument::parse(std::string("[").append(std::to_string(i)) + "]"));
  }
  std::thread([&documents] {
    for (std::size_t i = 0; i < documents.size(); ++i) {
      EXPECT_EQ(documents[i].root().at(0).int64Value(), static_cast<std::int64_t>(i));
    }
    documents.clear();
    // This parse takes storage that the first thread allocated, now in the second thread's pool.
    EXPECT_EQ(JsonDocument::parse("[7]").root().at(0).int64Value(), 7);
  }).join();
  // The other thread has ended by now and its pool is gone; this thread's own pool and parser must
  // still work.
  EXPECT_EQ(JsonDocument::parse("[8]").root().at(0).int64Value(), 8);
}

TEST(JsonDocument, ParsesOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Each thread adds only to its own slot, so no lock is needed, and the slots are read after all
  // the joins.
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop goes on changing it while the thread
    // runs.
    threads.emplace_back([t, &good] {
      for (int i = 0; i < 200; ++i) {
        // Thread and round are both written into the text, so a result from another thread or an
        // earlier round would be noticed.
        const std::string text = R"({"t": )" + std::to_string(t) + R"(, "i": [)" +
                                 std::to_string(i) + R"(, "pad pad pad pad pad"]})";
        const JsonDocument document = JsonDocument::parse(text);
        if (document.root()["t"].int64Value() == t &&
            document.root()["i"].at(0).int64Value() == i) {
          ++good[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(good, std::vector<int>(8, 200));
}

// Bytes the heap hands out right now, from whichever allocator serves this build.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  // glibc counts blocks it maps separately in the second figure, and large buffers usually land
  // there; the first figure alone would miss them.
  return info.uordblks + info.hblkhd;
#endif
}

// A thread keeps its buffers for answers of ordinary size only; after a large one it must be back
// near where it started, not holding a copy of the text and its index until it ends.
TEST(JsonDocument, AThreadLetsGoOfWhatALargeTextNeeded) {
  std::string large = "[";
  for (int i = 0; i < 200000; ++i) {
    large += R"({"name": "some campaign text"},)";
  }
  // The closing 0 follows the last comma, which keeps the text valid and brings the count to
  // 200001.
  large += "0]";
  // A record takes 31 bytes, so the text has 6200003 in all, well above the 1048576 up to which a
  // thread keeps its buffers.
  ASSERT_GT(large.size(), std::size_t{4} << 20);
  long long held = 0;
  // A new thread starts without a parser or a pool, so what earlier tests left on the main
  // thread's side doesn't blur the measurement.
  std::thread([&] {
    (void)JsonDocument::parse("[1]"); // this thread's own buffers, for ordinary answers
    const std::size_t before = heapInUse();
    {
      const JsonDocument document = JsonDocument::parse(large);
      ASSERT_EQ(document.root().count(), 200001U);
    }
    // Taken after the block, when the document itself is gone and only what the thread retains is
    // left. The difference is signed because the heap may end up smaller than it began.
    held = static_cast<long long>(heapInUse()) - static_cast<long long>(before);
  }).join();
  // The allowance of 1048576 bytes is far less than one copy of the text, so a kept copy would
  // fail here.
  EXPECT_LT(held, 1LL << 20);
}

long residentKb() {
  return donivera::testing::ownStatusField("VmRSS:");
}

// What a thread kept for reuse is freed into that thread's heap when it ends, and the allocator
// would keep it resident after the thread is gone: background threads leave when idle, so a
// burst of answers just under the size a thread keeps would stay resident for good.
TEST(JsonDocument, AThreadThatEndsLeavesItsBuffersWithTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "resident memory under a sanitizer is the sanitizer's";
#endif
  std::string text = "[";
  for (int i = 0; i < 450000; ++i) {
    text += "1,";
  }
  text += "1]";
  (void)JsonDocument::parse("[1]");
  const long before = residentKb();
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&text] {
      // Two at once, so that the thread keeps two documents sized for this text.
      const JsonDocument a = JsonDocument::parse(text);
      const JsonDocument b = JsonDocument::parse(text);
      EXPECT_EQ(a.root().count() + b.root().count(), 900002U);
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_LT(residentKb() - before, 8 * 1024);
}

// Large texts in a row reuse what the last one needed; the reused storage must never be one a
// live document still reads, and the first ordinary text after the run lets it all go.
TEST(JsonDocument, ARunOfLargeTextsReusesItsBuffersAndEndsAtTheNextOrdinaryOne) {
  const auto large = [](int tag) {
    std::string text = "[";
    for (int i = 0; i < 150000; ++i) {
      text += R"({"name": "campaign )" + std::to_string(tag) + R"("},)";
    }
    return text + std::to_string(tag) + "]";
  };
  const std::string a = large(1), b = large(2), c = large(3);
  ASSERT_GT(a.size(), std::size_t{2} << 20);
  long long held = 0;
  std::thread([&] {
    (void)JsonDocument::parse("[1]");
    const std::size_t before = heapInUse();
    {
      std::optional<JsonDocument> first = JsonDocument::parse(a);
      const JsonDocument second = JsonDocument::parse(b); // while the first is alive
      first.reset();                                      // its storage is kept for the next
      const JsonDocument third = JsonDocument::parse(c);
      const JsonDocument fourth = JsonDocument::parse(a);
      EXPECT_EQ(second.root().at(0)["name"].stringView(), "campaign 2");
      EXPECT_EQ(second.root().at(150000).int64Value(), 2);
      EXPECT_EQ(third.root().at(149999)["name"].stringView(), "campaign 3");
      EXPECT_EQ(third.root().at(150000).int64Value(), 3);
      EXPECT_EQ(fourth.root().at(150000).int64Value(), 1);
    }
    const JsonDocument ordinary = JsonDocument::parse(R"({"k": [1, 2]})");
    EXPECT_EQ(ordinary.root()["k"].at(1).int64Value(), 2);
    held = static_cast<long long>(heapInUse()) - static_cast<long long>(before);
  }).join();
  EXPECT_LT(held, 1LL << 20);
}

// A visitor that answers false ends the walk at once, for arrays and objects alike.
TEST(JsonNode, AVisitorCanEndTheWalk) {
  const JsonDocument array = JsonDocument::parse("[1, 2, 3, 4]");
  const JsonDocument object = JsonDocument::parse(R"({"a": 1, "b": 2, "c": 3})");
  int seen = 0;
  // The first call raises the count to 1 and answers true, the second raises it to 2 and answers
  // false, so elements 3 and 4 must not be visited.
  array.root().forEachElement([&seen](const JsonNode&) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);
  seen = 0;
  object.root().forEachMember([&seen](std::string_view, const JsonNode&) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);
}

} // namespace
} // namespace donivera::platform
