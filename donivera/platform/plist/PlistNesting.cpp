// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/plist/internal/PlistNesting.h"

#include <cstdint>
#include <vector>

namespace donivera::platform::internal {
namespace {

constexpr std::string_view kBinaryMagic = "bplist00";

// Skips from `at` (a '<') past the markup libplist passes over without building a node; returns
// npos when such markup never ends, which libplist refuses as well.
std::size_t skipMarkup(std::string_view xml, std::size_t at, bool& skipped) {
  struct Markup {
    std::string_view open, close;
  };
  static constexpr Markup kMarkups[] = {
      {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
  for (const auto& markup : kMarkups) {
    if (xml.substr(at, markup.open.size()) == markup.open) {
      skipped = true;
      const std::size_t end = xml.find(markup.close, at + markup.open.size());
      return end == std::string_view::npos ? end : end + markup.close.size();
    }
  }
  skipped = false;
  return at;
}

bool isContainerTag(std::string_view name) {
  return name == "array" || name == "dict";
}

bool xmlWithinBounds(std::string_view xml) {
  std::size_t depth = 0;
  std::size_t at = 0;
  while ((at = xml.find('<', at)) != std::string_view::npos) {
    bool skipped = false;
    at = skipMarkup(xml, at, skipped);
    if (at == std::string_view::npos) {
      return false;
    }
    if (skipped) {
      continue;
    }
    const bool closing = at + 1 < xml.size() && xml[at + 1] == '/';
    std::size_t nameEnd = at + (closing ? 2 : 1);
    const std::size_t nameStart = nameEnd;
    while (nameEnd < xml.size() && ((xml[nameEnd] >= 'a' && xml[nameEnd] <= 'z') ||
                                    (xml[nameEnd] >= 'A' && xml[nameEnd] <= 'Z'))) {
      ++nameEnd;
    }
    const std::size_t tagEnd = xml.find('>', nameEnd);
    if (tagEnd == std::string_view::npos) {
      return false;
    }
    if (isContainerTag(xml.substr(nameStart, nameEnd - nameStart))) {
      if (closing) {
        if (depth == 0) {
          return false;
        }
        --depth;
      } else if (xml[tagEnd - 1] != '/' && ++depth > kMaxPlistDepth) {
        return false;
      }
    }
    at = tagEnd + 1;
  }
  return true;
}

// The parts of a binary property list that say which object refers to which.
class BinaryObjects {
public:
  explicit BinaryObjects(std::string_view bytes) : bytes_(bytes) {}

  // Reads the trailer and checks that the offset table lies inside the bytes.
  bool open() {
    if (bytes_.size() < kBinaryMagic.size() + kTrailerSize) {
      return false;
    }
    const std::size_t trailer = bytes_.size() - kTrailerSize;
    offsetSize_ = byteAt(trailer + 6);
    refSize_ = byteAt(trailer + 7);
    count_ = bigEndian(trailer + 8, 8);
    root_ = bigEndian(trailer + 16, 8);
    table_ = bigEndian(trailer + 24, 8);
    return offsetSize_ >= 1 && offsetSize_ <= 8 && refSize_ >= 1 && refSize_ <= 8 && count_ > 0 &&
           root_ < count_ && table_ < trailer && count_ <= (trailer - table_) / offsetSize_;
  }

  std::uint64_t count() const { return count_; }
  std::uint64_t root() const { return root_; }

  // The objects that object `index` refers to (keys and values of a dictionary, elements of an
  // array or set); false when the object does not lie inside the bytes.
  bool children(std::uint64_t index, std::vector<std::uint64_t>& out) const {
    out.clear();
    Object object;
    if (!at(index, object)) {
      return false;
    }
    if (object.type != 0xA && object.type != 0xC && object.type != 0xD) {
      return true;
    }
    const std::uint64_t refs = object.type == 0xD ? 2 * object.length : object.length;
    if (object.length > table_ || refs > (table_ - object.body) / refSize_) {
      return false;
    }
    out.reserve(refs);
    for (std::uint64_t r = 0; r < refs; ++r) {
      const std::uint64_t child = bigEndian(object.body + r * refSize_, refSize_);
      if (child >= count_) {
        return false;
      }
      out.push_back(child);
    }
    return true;
  }

  // Whether object `index` is a string (ASCII or UTF-16) with a NUL in it, or does not lie
  // inside the bytes.
  bool textHoldsNul(std::uint64_t index) const {
    Object object;
    if (!at(index, object)) {
      return true;
    }
    const unsigned unit = object.type == 0x5 ? 1 : object.type == 0x6 ? 2 : 0;
    if (unit == 0) {
      return false;
    }
    if (object.length > (table_ - object.body) / unit) {
      return true;
    }
    for (std::uint64_t i = 0; i < object.length; ++i) {
      if (bigEndian(object.body + i * unit, unit) == 0) {
        return true;
      }
    }
    return false;
  }

private:
  struct Object {
    unsigned type = 0;
    std::uint64_t length = 0; // the low nibble of the marker, or the integer after it
    std::uint64_t body = 0;   // where what follows the marker and length starts
  };

  // Reads the marker and length of object `index`; false when they do not lie inside the bytes.
  bool at(std::uint64_t index, Object& object) const {
    const std::uint64_t offset = bigEndian(table_ + index * offsetSize_, offsetSize_);
    if (offset < kBinaryMagic.size() || offset >= table_) {
      return false;
    }
    const unsigned marker = byteAt(offset);
    object.type = marker >> 4;
    object.body = offset + 1;
    object.length = marker & 0xF;
    const bool sized = object.type == 0x5 || object.type == 0x6 || object.type == 0xA ||
                       object.type == 0xC || object.type == 0xD;
    if (sized && object.length == 0xF) {
      const std::uint64_t at = object.body;
      if (at >= table_ || (byteAt(at) >> 4) != 0x1 || (byteAt(at) & 0xF) > 3) {
        return false;
      }
      const unsigned width = 1U << (byteAt(at) & 0xF);
      if (at + 1 + width > table_) {
        return false;
      }
      object.length = bigEndian(at + 1, width);
      object.body = at + 1 + width;
    }
    return true;
  }

  static constexpr std::size_t kTrailerSize = 32;

  unsigned byteAt(std::uint64_t at) const { return static_cast<unsigned char>(bytes_[at]); }
  std::uint64_t bigEndian(std::uint64_t at, unsigned width) const {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
      value = (value << 8) | byteAt(at + i);
    }
    return value;
  }

  std::string_view bytes_;
  unsigned offsetSize_ = 0;
  unsigned refSize_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t root_ = 0;
  std::uint64_t table_ = 0;
};

// Walks the object graph from the root without recursing. Each object is measured once (its
// height and how many nodes it becomes once every reference is copied out), so widely shared
// objects cost the scan nothing while their copies count against the node bound.
bool binaryWithinBounds(std::string_view bytes) {
  BinaryObjects objects(bytes);
  if (!objects.open()) {
    return false;
  }
  enum class State : unsigned char { New, Open, Done };
  std::vector<State> state(objects.count(), State::New);
  std::vector<std::uint64_t> nodes(objects.count(), 0);
  struct Frame {
    std::uint64_t object;
    std::vector<std::uint64_t> children;
    std::size_t next = 0;
    std::uint64_t nodes = 1;
  };
  std::vector<Frame> stack;
  const auto enter = [&](std::uint64_t object) {
    if (stack.size() >= kMaxPlistDepth) {
      return false;
    }
    state[object] = State::Open;
    Frame frame{object, {}};
    if (!objects.children(object, frame.children)) {
      return false;
    }
    stack.push_back(std::move(frame));
    return true;
  };
  if (!enter(objects.root())) {
    return false;
  }
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.children.size()) {
      const std::uint64_t child = top.children[top.next++];
      if (state[child] == State::Open) {
        return false; // a cycle
      }
      if (state[child] == State::Done) {
        top.nodes += nodes[child];
      } else if (!enter(child)) {
        return false;
      }
      continue;
    }
    if (top.nodes > kMaxPlistNodes) {
      return false;
    }
    const std::uint64_t object = top.object;
    nodes[object] = top.nodes;
    state[object] = State::Done;
    stack.pop_back();
    if (!stack.empty()) {
      stack.back().nodes += nodes[object];
    }
  }
  return true;
}

} // namespace

bool binaryRootKeysHoldNul(std::string_view bytes) {
  BinaryObjects objects(bytes);
  std::vector<std::uint64_t> children;
  if (!objects.open() || !objects.children(objects.root(), children)) {
    return true;
  }
  // A dictionary's references are its keys, then its values; an array's or set's are not keys.
  const std::size_t keys = children.size() / 2;
  for (std::size_t i = 0; i < keys; ++i) {
    if (objects.textHoldsNul(children[i])) {
      return true;
    }
  }
  return false;
}

bool plistNestingWithinBounds(std::string_view bytes) {
  if (bytes.substr(0, kBinaryMagic.size()) == kBinaryMagic) {
    return binaryWithinBounds(bytes);
  }
  return xmlWithinBounds(bytes);
}

} // namespace donivera::platform::internal
