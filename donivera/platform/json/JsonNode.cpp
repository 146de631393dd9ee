// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/JsonNode.h"

#include "donivera/platform/json/internal/JsonNodeAccess.h"
#include "donivera/platform/json/internal/NumberReading.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>

namespace donivera::platform {
namespace {

using simdjson::dom::element_type;
using Element = JsonNodeAccess::Element;

// Reads JSON values through simdjson elements without reporting errors: each accessor unwraps its
// node, looks at the element's type and falls back to zero, empty or a null node when the type
// does not fit. Integer reads share one template that saturates at the range of the result type.
// The container views are built on the two walk functions, which hand wrapped children to a
// visitor until it answers false. Strings come back as views into the document's storage or as
// copies, depending on the accessor.
template <class T> T readInteger(const JsonNode& node) noexcept {
  Element e;
  if (!JsonNodeAccess::unwrap(node, e)) {
    return 0;
  }
  switch (e.type()) {
  case element_type::INT64: {
    const std::int64_t v = e.get_int64().value_unsafe();
    // Clamping matters when T is narrower than 64 bits; for int64_t it changes nothing.
    return static_cast<T>(
        std::clamp<std::int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  }
  case element_type::UINT64: {
    const std::uint64_t v = e.get_uint64().value_unsafe();
    // The comparison is made unsigned, since converting first could turn a large value negative:
    // 9223372036854775808 is one above the int64_t maximum and reads as that maximum.
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    return v > kMax ? std::numeric_limits<T>::max() : static_cast<T>(v);
  }
  case element_type::DOUBLE:
    return internal::saturatingCast<T>(e.get_double().value_unsafe());
  case element_type::STRING: {
    const std::int64_t v = internal::leadingInt64(e.get_string().value_unsafe());
    return static_cast<T>(
        std::clamp<std::int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  }
  case element_type::BOOL:
    return e.get_bool().value_unsafe() ? 1 : 0;
  default:
    return 0;
  }
}

// Objects with many members would make the linear duplicate check quadratic.
constexpr std::size_t kLinearDuplicateCheck = 16;

} // namespace

JsonNode::Kind JsonNode::kind() const noexcept {
  Element e;
  if (!JsonNodeAccess::unwrap(*this, e)) {
    return Kind::Null;
  }
  switch (e.type()) {
  case element_type::ARRAY:
    return Kind::Array;
  case element_type::OBJECT:
    return Kind::Object;
  case element_type::INT64:
  case element_type::UINT64:
  case element_type::DOUBLE:
    return Kind::Number;
  case element_type::STRING:
    return Kind::String;
  case element_type::BOOL:
    return Kind::Boolean;
  case element_type::NULL_VALUE:
  default:
    return Kind::Null;
  }
}

// Each get returns an error code that is nonzero on failure, so the chain stops at the first step
// that fails: no element, not an object, or no such key. The scan is linear and finds the first of
// repeated keys; use members to read several keys in one pass.
JsonNode JsonNode::operator[](std::string_view key) const noexcept {
  Element e;
  simdjson::dom::object object;
  Element value;
  if (!JsonNodeAccess::unwrap(*this, e) || e.get_object().get(object) ||
      object.at_key(key).get(value)) {
    return {};
  }
  return JsonNodeAccess::wrap(value);
}

void JsonNode::members(std::span<const std::string_view> names,
                       std::span<JsonNode> values) const noexcept {
  const std::size_t wanted = std::min(names.size(), values.size());
  // Slots are cleared before anything can return, because callers may pass in old nodes and the
  // loop below takes present_ to mean already found.
  for (std::size_t i = 0; i < wanted; ++i) {
    values[i] = JsonNode();
  }
  Element e;
  simdjson::dom::object object;
  if (!JsonNodeAccess::unwrap(*this, e) || e.get_object().get(object)) {
    return;
  }
  std::size_t left = wanted;
  for (const auto field : object) {
    for (std::size_t i = 0; i < wanted; ++i) {
      // Skipping filled slots keeps the first of repeated names, as operator[] does.
      if (!values[i].present_ && names[i] == field.key) {
        values[i] = JsonNodeAccess::wrap(field.value);
        // Ends the walk once every name is found. Asking for "a" and "b" in {"a": 2, "b": 1, "b":
        // 3} takes left from 2 to 0 at the first "b", and the rest is not read.
        if (--left == 0) {
          return;
        }
        break;
      }
    }
  }
}

// simdjson steps through the array from its start to reach an index, so calling this in a loop is
// quadratic; walk the elements instead.
JsonNode JsonNode::at(std::size_t index) const noexcept {
  Element e;
  simdjson::dom::array array;
  Element value;
  if (!JsonNodeAccess::unwrap(*this, e) || e.get_array().get(array) || array.at(index).get(value)) {
    return {};
  }
  return JsonNodeAccess::wrap(value);
}

// Repeated names are counted each time they occur, so an object's count can exceed the number of
// members that walkMembers visits.
std::size_t JsonNode::count() const noexcept {
  Element e;
  if (!JsonNodeAccess::unwrap(*this, e)) {
    return 0;
  }
  simdjson::dom::array array;
  if (!e.get_array().get(array)) {
    return array.size();
  }
  simdjson::dom::object object;
  if (!e.get_object().get(object)) {
    return object.size();
  }
  return 0;
}

// The visitor is a plain function pointer, and visit is passed back to it untouched as its state.
// For objects the values of repeated names are all visited, unlike in walkMembers; arraysOnly
// makes an object yield nothing.
void JsonNode::walkElements(NodeVisitor call, void* visit, bool arraysOnly) const {
  Element e;
  if (!JsonNodeAccess::unwrap(*this, e)) {
    return;
  }
  simdjson::dom::array array;
  simdjson::dom::object object;
  if (!e.get_array().get(array)) {
    for (Element item : array) {
      if (!call(visit, JsonNodeAccess::wrap(item))) {
        return;
      }
    }
  } else if (!arraysOnly && !e.get_object().get(object)) {
    for (const auto field : object) {
      if (!call(visit, JsonNodeAccess::wrap(field.value))) {
        return;
      }
    }
  }
}

void JsonNode::walkMembers(MemberVisitor call, void* visit) const {
  Element e;
  simdjson::dom::object object;
  if (!JsonNodeAccess::unwrap(*this, e) || e.get_object().get(object)) {
    return;
  }
  const std::size_t size = object.size();
  // This bound also keeps seen from overflowing, as it gets at most one entry per member.
  if (size <= kLinearDuplicateCheck) {
    // Answers' objects are small: check repeated names against the few seen so far.
    std::array<std::string_view, kLinearDuplicateCheck> seen;
    std::size_t count = 0;
    for (const auto field : object) {
      // Only the first count entries are filled; reaching their end means the name is new.
      if (std::find(seen.begin(), seen.begin() + count, field.key) == seen.begin() + count) {
        seen[count++] = field.key;
        if (!call(visit, field.key, JsonNodeAccess::wrap(field.value))) {
          return;
        }
      }
    }
    return;
  }
  // Sized as the walk goes rather than by the member count, so a walk that stops early does not
  // pay for an object of millions of members.
  std::unordered_set<std::string_view> names;
  for (const auto field : object) {
    // A repeated name makes insert report false, which skips the visitor and moves on without
    // ending the walk.
    if (names.insert(field.key).second &&
        !call(visit, field.key, JsonNodeAccess::wrap(field.value))) {
      return;
    }
  }
}

std::vector<JsonNode> JsonNode::elements() const {
  std::vector<JsonNode> out;
  out.reserve(count());
  forEachElement([&out](const JsonNode& node) { out.push_back(node); });
  return out;
}

std::vector<JsonMember> JsonNode::objectView() const {
  std::vector<JsonMember> out;
  // The count is an upper bound here: {"b": 1, "a": 2, "b": 3} reserves three places and fills
  // two. The kind check saves an array from reserving room that stays empty.
  if (kind() == Kind::Object) {
    out.reserve(count());
  }
  forEachMember([&out](std::string_view name, const JsonNode& node) {
    out.push_back({name, node});
  });
  return out;
}

std::vector<JsonNode> JsonNode::arrayView() const {
  std::vector<JsonNode> out;
  if (kind() == Kind::Array) {
    out.reserve(count());
  }
  forEachArrayElement([&out](const JsonNode& node) { out.push_back(node); });
  return out;
}

std::string JsonNode::text() const {
  Element e;
  if (!JsonNodeAccess::unwrap(*this, e)) {
    return {};
  }
  switch (e.type()) {
  case element_type::STRING:
    // Copied by length, so a NUL inside the string is kept.
    return std::string(e.get_string().value_unsafe());
  case element_type::INT64:
    return internal::numberText(e.get_int64().value_unsafe());
  case element_type::UINT64:
    return internal::numberText(e.get_uint64().value_unsafe());
  case element_type::DOUBLE:
    return internal::numberText(e.get_double().value_unsafe());
  case element_type::BOOL:
    return e.get_bool().value_unsafe() ? "true" : "false";
  default:
    return {};
  }
}

// The view points into the document's storage and must not outlive it. An empty result may mean an
// empty string or a value that is no string; kind tells them apart.
std::string_view JsonNode::stringView() const noexcept {
  Element e;
  std::string_view string;
  if (JsonNodeAccess::unwrap(*this, e) && !e.get_string().get(string)) {
    return string;
  }
  return {};
}

bool JsonNode::textContains(std::string_view needle) const {
  Element e;
  std::string_view string;
  // Strings are searched in place without a copy; other values are searched in the form text gives
  // them, so 2.5 contains ".". An empty needle is found in any node, even a null one.
  if (JsonNodeAccess::unwrap(*this, e) && !e.get_string().get(string)) {
    return string.find(needle) != std::string_view::npos;
  }
  return text().find(needle) != std::string::npos;
}

std::int64_t JsonNode::int64Value() const noexcept {
  return readInteger<std::int64_t>(*this);
}

std::ptrdiff_t JsonNode::integerValue() const noexcept {
  return readInteger<std::ptrdiff_t>(*this);
}

float JsonNode::floatValue() const noexcept {
  Element e;
  if (!JsonNodeAccess::unwrap(*this, e)) {
    return 0.0F;
  }
  switch (e.type()) {
  case element_type::INT64:
    // A float holds 24 significant bits, so larger integers may be rounded: 16777217 reads as
    // 16777216.
    return static_cast<float>(e.get_int64().value_unsafe());
  case element_type::UINT64:
    return static_cast<float>(e.get_uint64().value_unsafe());
  case element_type::DOUBLE:
    // A plain cast of a double beyond float's range is undefined, hence the saturating helper:
    // 1e39 reads as FLT_MAX.
    return internal::saturatingFloat(e.get_double().value_unsafe());
  case element_type::STRING:
    return internal::leadingFloat(e.get_string().value_unsafe());
  case element_type::BOOL:
    return e.get_bool().value_unsafe() ? 1.0F : 0.0F;
  default:
    return 0.0F;
  }
}

} // namespace donivera::platform
