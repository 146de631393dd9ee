// SPDX-License-Identifier: Apache-2.0
// Walks every value of whatever the reader accepts, through every reading, and checks what must
// hold for any input: counts agree with the elements, names in an object view are unique, reading
// several members at once agrees with looking each up, and a number's text reads back as the same
// number.
#include "donivera/platform/internal/JsonDocument.h"
#include "donivera/platform/JsonNode.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

using donivera::platform::JsonDocument;
using donivera::platform::JsonNode;

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void checkNumberText(const JsonNode& node) {
  const std::string text = node.text();
  const JsonDocument again = JsonDocument::parse(text);
  check(again.root().kind() == JsonNode::Kind::Number);
  check(again.root().text() == text);
  check(again.root().int64Value() == node.int64Value());
  const float a = again.root().floatValue();
  const float b = node.floatValue();
  check(a == b || (std::isnan(a) && std::isnan(b)));
}

void walk(const JsonNode& node, std::string_view input) {
  const auto kind = node.kind();
  const std::string text = node.text();
  (void)node.int64Value();
  (void)node.integerValue();
  (void)node.floatValue();
  check(node.textContains(""));
  check(node.textContains(text));
  // Lookups on any node never fail.
  (void)node["id"].text();
  (void)node.at(0).count();
  (void)node.at(node.count()).kind();

  const auto elements = node.elements();
  check(elements.size() == node.count());
  const auto members = node.objectView();
  const auto array = node.arrayView();
  switch (kind) {
  case JsonNode::Kind::Array:
    check(members.empty() && array.size() == elements.size());
    break;
  case JsonNode::Kind::Object: {
    check(array.empty() && members.size() <= elements.size());
    std::unordered_set<std::string_view> names;
    for (std::size_t i = 0; i < members.size(); ++i) {
      check(names.insert(members[i].name).second);
      // The view and member lookup agree on which of repeated names wins. Each lookup walks the
      // object, so only the first members are looked up: all of them would make a wide object
      // quadratic here, in the harness rather than in the reader.
      if (i < 64) {
        check(node[members[i].name].text() == members[i].value.text());
      }
    }
    // So does reading the first few names, and one that is absent, in one walk.
    std::vector<std::string_view> wanted{"id", "\x01"
                                               "absent"};
    for (std::size_t i = 0; i < members.size() && i < 8; ++i) {
      if (members[i].name != "id" && members[i].name != "\x01"
                                                        "absent") {
        wanted.push_back(members[i].name);
      }
    }
    std::vector<JsonNode> found(wanted.size());
    node.members(wanted, found);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      check(found[i].kind() == node[wanted[i]].kind());
      check(found[i].text() == node[wanted[i]].text());
    }
    break;
  }
  case JsonNode::Kind::Number:
    checkNumberText(node);
    [[fallthrough]];
  default:
    check(elements.empty() && members.empty() && array.empty());
  }
  for (const auto& element : elements) {
    walk(element, input);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const JsonDocument document = JsonDocument::parse(input);
  walk(document.root(), input);
  return 0;
}
