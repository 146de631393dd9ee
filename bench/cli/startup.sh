#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# `donivera ngos` as a whole process against `curl` of the same address with the same CA and key,
# interleaved by hyperfine against one sandbox. Prints hyperfine's summary (the ratio).
# Usage: bench/cli/startup.sh [BUILD_DIR] [RUNS]   (default build/sdk, 30 runs)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/sdk}"
runs="${2:-30}"
if [ "${DONIVERA_SANDBOX_API_HOST:-}" = "" ]; then
  exec "$root/scripts/with-sandbox" "$build/tools/sandbox/donivera-sandbox" -- "$0" "$build" "$runs"
fi
key=$(grep -A1 API_KEY "$DONIVERA_RESOURCE_DIR/ApiKeys.plist" | sed -n 's:.*<string>\(.*\)</string>.*:\1:p')
echo "bench/cli: $runs runs each, sandbox at $DONIVERA_SANDBOX_API_HOST"
hyperfine -N -w 3 -r "$runs" \
  -n curl "curl -s --cacert $DONIVERA_CA_FILE -H 'Authorization: $key' https://$DONIVERA_SANDBOX_API_HOST/v3/ngos?offset=0&limit=20" \
  -n donivera "$build/tools/cli/donivera ngos"
