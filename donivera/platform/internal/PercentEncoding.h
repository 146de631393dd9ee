// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

namespace donivera::platform {

// Percent-encoding of UTF-8 text for the parts of a URL. Bytes that a part may not hold become
// %XX with upper-case hex; non-ASCII text becomes the escapes of its UTF-8 bytes.

/// Keeps only A-Z a-z 0-9 - . _ ~ (a query value that must reach the server exactly as given).
std::string encodeUnreserved(std::string_view text);

/// Escapes what a path may not hold; "/" stays a separator.
std::string encodePath(std::string_view text);

/// Escapes the text as exactly one path segment: "/", "?", "#" and "%" are escaped too, and a
/// segment that is exactly "." or ".." becomes %2E or %2E%2E so that it cannot climb the path.
std::string encodePathSegment(std::string_view text);

/// Escapes a query item's name or value; "&", "=", "+" and "#" are escaped so the item stays one.
std::string encodeQueryItem(std::string_view text);

/// Escapes a whole address for loading: keeps letters, digits and - . _ ~ ! $ & ' ( ) * + , ; = :
/// / ? @, and keeps an escape that is already there ("%" and two hex digits) so that nothing is
/// escaped twice; a "%" that starts no escape becomes %25.
std::string encodeQueryAllowed(std::string_view text);

/// Escapes what a host (with an optional port) may not hold.
std::string encodeHost(std::string_view text);

} // namespace donivera::platform
