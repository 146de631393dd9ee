#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every C++ block of the guide is quoted from one of its compiled programs: each line of a block
# (leading blanks aside, "..." standing for left-out lines) must be a line of one file in
# docs/examples or of the quickstart example. Usage: check-snippets.sh DOCS_DIR
set -euo pipefail
docs="$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for f in "$docs"/examples/*.cpp "$docs"/examples/*.h "$docs"/../examples/quickstart/main.cpp; do
  sed 's/^[[:space:]]*//' "$f" >"$scratch/$(basename "$(dirname "$f")")-$(basename "$f")"
done

status=0
for page in "$docs"/*.md; do
  awk -v out="$scratch/block" '
    /^```cpp$/ { n++; inside = 1; next }
    /^```$/ { inside = 0; next }
    inside { sub(/^[[:space:]]+/, ""); if ($0 != "" && $0 != "...") print > (out "." n) }
  ' "$page"
  for block in "$scratch"/block.*; do
    [ -e "$block" ] || continue
    found=0
    for source in "$scratch"/*.cpp "$scratch"/*.h; do
      if grep -vxFf "$source" "$block" >/dev/null; then continue; fi
      found=1
      break
    done
    if [ "$found" -eq 0 ]; then
      echo "$(basename "$page"): a C++ block is not quoted from docs/examples or examples/quickstart; lines not found:" >&2
      grep -vxFf <(cat "$scratch"/*.cpp "$scratch"/*.h) "$block" | sed 's/^/  /' >&2 || true
      status=1
    fi
    rm -f "$block"
  done
done
exit "$status"
