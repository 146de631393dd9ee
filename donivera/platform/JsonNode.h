// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace donivera::platform {

struct JsonMember;

/// One value of a parsed JSON document, read leniently: no lookup fails and no reading throws.
/// Looking up something that is not there gives a null node, and every reading of a value of
/// another kind gives the empty text, 0 or nothing.
///
/// A node is a small view into its `JsonDocument` and is only valid while that document lives.
/// Members and elements always come in document order.
///
/// @par Thread safety
/// Nodes are read-only; any number of threads may read nodes of one document at once.
class JsonNode {
public:
  /// The JSON value kinds; a missing value is Null.
  enum class Kind { Null, Boolean, Number, String, Array, Object };

  /// A null node.
  JsonNode() noexcept = default;

  /// What kind of value this is.
  Kind kind() const noexcept;
  /// Whether this is null, or nothing at all.
  bool isNull() const noexcept { return kind() == Kind::Null; }

  /// The value of the member `key` when this is an object that has it (the first one, should the
  /// key repeat); a null node otherwise.
  JsonNode operator[](std::string_view key) const noexcept;

  /// As `operator[]` for each of `names` at once, in one walk over the object: `values[i]` gets
  /// the member named `names[i]` (the first one, should the name repeat), or a null node. For the
  /// records read key by key, where looking each key up from the front costs more than the walk.
  void members(std::span<const std::string_view> names, std::span<JsonNode> values) const noexcept;

  /// The element at `index` (from 0) when this is an array that long; a null node otherwise.
  /// Walks the array: use `elements()` to visit them all.
  JsonNode at(std::size_t index) const noexcept;

  /// The number of elements of an array or members of an object; 0 for any other value.
  std::size_t count() const noexcept;

  /// The elements of an array, or the member values of an object; nothing for any other value.
  std::vector<JsonNode> elements() const;

  /// The members of an object, each name once (the first of repeated names is kept); nothing for
  /// any other value.
  std::vector<JsonMember> objectView() const;

  /// The elements of an array; nothing for any other value.
  std::vector<JsonNode> arrayView() const;

  /// As `elements()`, but calling `visit` with each node in turn instead of building a list: for
  /// the hot paths that only walk. A `visit` that returns bool ends the walk by returning false
  /// (as in the two walks below).
  template <class Visit> void forEachElement(Visit&& visit) const {
    walkElements(&callNode<Visit>, &visit, false);
  }
  /// The walk of `arrayView()`: array elements only.
  template <class Visit> void forEachArrayElement(Visit&& visit) const {
    walkElements(&callNode<Visit>, &visit, true);
  }
  /// The walk of `objectView()`, calling `visit(name, node)`.
  template <class Visit> void forEachMember(Visit&& visit) const {
    walkMembers(&callMember<Visit>, &visit);
  }

  /// A string as it stands; a number in its shortest round-trip form (12 gives "12", 2.5 gives
  /// "2.5", 1e21 gives "1e+21"); true and false as those words; empty for anything else.
  std::string text() const;

  /// A string's bytes where the document holds them, valid while it lives; empty for any other
  /// value. For a large string read once, where `text()` would copy it.
  std::string_view stringView() const noexcept;

  /// Whether `text()` contains `needle`, compared byte for byte.
  bool textContains(std::string_view needle) const;

  /// A number, its fraction dropped toward zero; a string read by its leading decimal number
  /// ("150" and " 150" give 150, "404.9" gives 404, "12abc" gives 12, "abc" and "0x1A" give 0);
  /// true as 1 and false as 0; 0 for anything else. Values beyond the target's range saturate at
  /// its smallest or largest value.
  std::int64_t int64Value() const noexcept;
  /// As `int64Value()`, into the platform integer.
  std::ptrdiff_t integerValue() const noexcept;
  /// As `int64Value()`, but keeping the fraction (nearest float); beyond the float range it
  /// saturates at the largest finite float of that sign.
  float floatValue() const noexcept;

private:
  friend struct JsonNodeAccess;

  using NodeVisitor = bool (*)(void* visit, const JsonNode& node);
  using MemberVisitor = bool (*)(void* visit, std::string_view name, const JsonNode& node);
  template <class Visit> static bool callNode(void* visit, const JsonNode& node) {
    auto& call = *static_cast<std::remove_reference_t<Visit>*>(visit);
    if constexpr (std::is_same_v<decltype(call(node)), bool>) {
      return call(node);
    } else {
      call(node);
      return true;
    }
  }
  template <class Visit>
  static bool callMember(void* visit, std::string_view name, const JsonNode& node) {
    auto& call = *static_cast<std::remove_reference_t<Visit>*>(visit);
    if constexpr (std::is_same_v<decltype(call(name, node)), bool>) {
      return call(name, node);
    } else {
      call(name, node);
      return true;
    }
  }
  void walkElements(NodeVisitor call, void* visit, bool arraysOnly) const;
  void walkMembers(MemberVisitor call, void* visit) const;

  // The backend's own element handle, kept opaque so that its types stay out of this header.
  alignas(void*) unsigned char handle_[2 * sizeof(void*)] = {};
  bool present_ = false;
};

/// One member of an object: its name and its value. The name's characters live in the document.
struct JsonMember {
  /// The member's name, as decoded from the document.
  std::string_view name;
  /// The member's value.
  JsonNode value;
};

} // namespace donivera::platform
