#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# scripts/check-key-not-logged against small ctest logs: it must find a key wherever a test wrote
# it, glued to other text too, and refuse a shortened log.
set -uo pipefail
check="$1/scripts/check-key-not-logged"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'k-secret-1\n' >"$dir/keys.txt"
export DONIVERA_TEST_KEYS_FILE="$dir/keys.txt"

log() { # name, then the output of one test
  printf '1/2 Test: A.One\nOutput:\n----\nrunning\n<end of output>\n2/2 Test: B.Two\nOutput:\n----\n%s\n<end of output>\n' \
    "$2" >"$dir/$1.log"
}
log clean "all fine"
log leaked "Authorization: k-secret-1"
log banner "REQUEST @ https://h/v3/ngos?key=k-secret-1&x=1"
log glued "REQUEST JSON. k-secret-1GET @ https://h/v3/ngos"
log other "k-secret-2 is another key"
log cut "...
The rest of the test output was removed since it exceeds the threshold of 1024 bytes."

failed=0
expect() { # log, wanted exit status
  "$check" "$dir/$1.log" >"$dir/out" 2>&1
  local got=$?
  if [ "$got" -ne "$2" ]; then
    echo "FAIL: $1.log gave $got, expected $2"
    sed 's/^/  /' "$dir/out"
    failed=1
  fi
}
expect clean 0
expect leaked 1
expect banner 1
expect glued 1
expect other 0
expect cut 1
grep -q "in test B.Two" <("$check" "$dir/leaked.log" 2>&1) || { echo "FAIL: the test is not named"; failed=1; }
exit $failed
