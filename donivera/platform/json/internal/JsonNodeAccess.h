// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/JsonNode.h"

#include <cstring>
#include <simdjson.h>
#include <type_traits>

namespace donivera::platform {

// The one place that knows a JsonNode's opaque handle is a simdjson DOM element.
struct JsonNodeAccess {
  using Element = simdjson::dom::element;
  static_assert(std::is_trivially_copyable_v<Element>);
  static_assert(sizeof(Element) <= sizeof(JsonNode::handle_));
  static_assert(alignof(Element) <= alignof(JsonNode));

  static JsonNode wrap(const Element& element) noexcept {
    JsonNode node;
    std::memcpy(node.handle_, &element, sizeof(Element));
    node.present_ = true;
    return node;
  }

  /// False for a null node that stands for a missing value.
  static bool unwrap(const JsonNode& node, Element& element) noexcept {
    if (!node.present_) {
      return false;
    }
    std::memcpy(&element, node.handle_, sizeof(Element));
    return true;
  }
};

} // namespace donivera::platform
