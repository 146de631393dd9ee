// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/platform/ScriptValue.h"

#include <cstddef>
#include <string>

namespace donivera::platform {

/// One message a page posted with window.webkit.messageHandlers.<name>.postMessage(body).
///
/// A page decides what it posts, so a message has a budget: at most `kMaxValues` values, every
/// text, number, boolean, null, list and dictionary at any depth counting one, and
/// `kMaxTextLength` characters of text and dictionary keys together. A larger message is dropped
/// with one console line before any handler sees it. A real status message holds a handful of
/// values.
struct ScriptMessage {
  /// The most values one message may hold.
  static constexpr std::size_t kMaxValues = 10000;
  /// The most characters of text and dictionary keys one message may hold.
  static constexpr std::size_t kMaxTextLength = std::size_t(1) << 20;

  /// The channel it was posted on.
  std::string name;
  /// What the page passed to postMessage.
  ScriptValue body;
};

} // namespace donivera::platform
