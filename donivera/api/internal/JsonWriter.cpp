// SPDX-License-Identifier: Apache-2.0
#include "donivera/api/internal/JsonWriter.h"

namespace donivera::internal {

// Builds one flat JSON object by appending to a single string that starts out as the open brace.
// Each value method first asks begin to write the separator and the quoted name, and appends its
// value only when begin returns true. finish adds the closing brace and moves the string out, so
// it has to be the last call. Names are not compared with earlier ones: a name added twice appears
// twice.
JsonWriter::JsonWriter(Layout layout) : layout_(layout), out_("{") {}

bool JsonWriter::begin(std::string_view name) {
  // Fields marked this way exist for the host only and never reach the server.
  if (name.find("notMapped_") != std::string_view::npos) {
    // first_ is left as it was, so a skipped field causes no stray comma. The mark counts anywhere
    // in the name, not just at its start.
    return false;
  }
  if (layout_ == Layout::Pretty) {
    out_.append(first_ ? "\n  " : ",\n  ");
    appendString(out_, name);
    out_.append(" : ");
  } else {
    if (!first_) {
      out_.append(", ");
    }
    appendString(out_, name);
    out_.append(": ");
  }
  first_ = false;
  return true;
}

JsonWriter& JsonWriter::text(std::string_view name, std::string_view value) {
  if (begin(name)) {
    appendString(out_, value);
  }
  return *this;
}

JsonWriter& JsonWriter::integer(std::string_view name, std::int64_t value) {
  if (begin(name)) {
    out_.append(std::to_string(value));
  }
  return *this;
}

JsonWriter& JsonWriter::boolean(std::string_view name, bool value) {
  if (begin(name)) {
    out_.append(value ? "true" : "false");
  }
  return *this;
}

JsonWriter& JsonWriter::null(std::string_view name) {
  if (begin(name)) {
    out_.append("null");
  }
  return *this;
}

std::string JsonWriter::finish() {
  // With no member written, the pretty form is {} just like the compact one.
  if (layout_ == Layout::Pretty && !first_) {
    out_.push_back('\n');
  }
  out_.push_back('}');
  return std::move(out_);
}

void JsonWriter::appendString(std::string& out, std::string_view value) {
  static constexpr char hex[] = "0123456789abcdef";
  out.reserve(out.size() + value.size() + 2);
  out.push_back('"');
  // Most text needs no escape: it goes out a run at a time, not a character at a time.
  std::size_t run = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      continue;
    }
    out.append(value.data() + run, i - run);
    run = i + 1;
    switch (c) {
    case '"':
      out.append("\\\"");
      break;
    case '\\':
      out.append("\\\\");
      break;
    case '\n':
      out.append("\\n");
      break;
    case '\r':
      out.append("\\r");
      break;
    case '\t':
      out.append("\\t");
      break;
    case '\b':
      out.append("\\b");
      break;
    case '\f':
      out.append("\\f");
      break;
    default:
      out.append("\\u00");
      out.push_back(hex[(c >> 4) & 0xF]);
      out.push_back(hex[c & 0xF]);
    }
  }
  out.append(value.data() + run, value.size() - run);
  out.push_back('"');
}

} // namespace donivera::internal
