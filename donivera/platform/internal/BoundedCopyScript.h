// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace donivera::platform::internal {

/// Nesting deeper than this is more than a page would ever post: it reads as null.
constexpr int kMaxScriptDepth = 64;

/// A JavaScript function expression that takes a value and gives `[copy]`, a plain tree within
/// the message budget (cycles, shared parts and nesting past kMaxScriptDepth as null, objects
/// without prototype), or false when the value is past the budget. Each backend runs it where the
/// page's value lives, before the value crosses into our process.
std::string boundedCopyScript();

} // namespace donivera::platform::internal
