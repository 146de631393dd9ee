// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

namespace donivera::internal {

/// `bytes` as valid UTF-8: every well-formed sequence unchanged, every ill-formed part (a stray
/// continuation byte, a truncated or overlong sequence, a surrogate, a value past U+10FFFF)
/// replaced by U+FFFD, one per maximal ill-formed subpart as Unicode recommends. Nothing is
/// dropped.
std::string toValidUtf8(std::string_view bytes);
/// The same; text that is already valid is moved, not copied.
std::string toValidUtf8(std::string&& bytes);

} // namespace donivera::internal
