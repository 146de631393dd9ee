#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Doxygen input filter for the public headers; keeps every line where it is, so that warnings
# point at the real line.
# - Doxygen 1.9 cannot place `template <> struct std::hash<...>` written outside namespace std
#   ("Internal inconsistency"). The specialisations only let our enums key a hash map: the
#   reference leaves them out.
# - A placeholder such as <decimal> in a comment would be read as an HTML tag: it is escaped.
awk '
  /^template <> struct std::hash</ { hiding = 1; $0 = "/** @cond */ " $0 }
  hiding && /^};/ { hiding = 0; $0 = $0 " /** @endcond */" }
  { print }
' "$1" | sed -e '/^[ \t]*\/\/\//s/<\([a-z][A-Za-z ]*\)>/\\<\1\\>/g'
