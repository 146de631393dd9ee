// SPDX-License-Identifier: Apache-2.0
#include "RecordJson.h"

#include <gtest/gtest.h>
#include <sstream>

namespace donivera::cli {
namespace {

using Json = RecordJson::Json;

// A list written record by record reads, byte for byte, as the whole document would.
TEST(RecordJson, ListsWrittenAsTheyGoMatchTheWholeDocument) {
  // Empty containers, nesting, a line break and bytes that are not UTF-8 are where indentation,
  // escaping or replacement could differ between the two writers.
  std::vector<Json> records = {
      {{"id", "a"}, {"logos", Json::object()}, {"list", Json::array()}},
      {{"id", "b\x7f\xc2\x9b"}, {"nested", {{"deep", {1, 2, {{"x", "\xff"}}}}}}},
      {{"id", "line\nbreak"}, {"n", 3.5}}};
  // No record, one without a separator, then several with separators between them.
  for (std::size_t count : {0u, 1u, 3u}) {
    std::vector<Json> some(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(count));
    auto record = [&](std::size_t i) { return some[i]; };
    for (bool withTotal : {false, true}) {
      std::ostringstream streamed, whole;
      // Parentheses turn the vector into an array of its records; braces could be taken as a list
      // holding one array.
      Json items(some);
      if (withTotal) {
        RecordJson::printList(streamed, count, record, 42);
        RecordJson::print(whole, Json{{"items", items}, {"total", 42}});
      } else {
        RecordJson::printList(streamed, count, record);
        RecordJson::print(whole, items);
      }
      EXPECT_EQ(streamed.str(), whole.str()) << count << " " << withTotal;
      // U+009B is the one-character form of ESC [, so its raw bytes must not reach the output.
      EXPECT_EQ(streamed.str().find("\xc2\x9b"), std::string::npos);
    }
  }
}

} // namespace
} // namespace donivera::cli
