#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Rate of the sandbox for small GETs over keep-alive HTTPS, measured with wrk.
# Usage: bench/sandbox/run.sh [path/to/donivera-sandbox] [seconds] [connections]
# It reports figures only; there is no pass or fail.
set -euo pipefail

exe="${1:-build/release/tools/sandbox/donivera-sandbox}"
seconds="${2:-5}"
connections="${3:-32}"
threads="${WRK_THREADS:-8}" # fewer wrk threads measure wrk, not the sandbox
key="dnv-sandbox-key"

if ! command -v wrk >/dev/null 2>&1; then
  echo "bench-sandbox: wrk is not installed (scripts/setup installs it); nothing measured"
  exit 0
fi
if [ ! -x "$exe" ]; then
  echo "bench-sandbox: no sandbox at $exe; build it first (cmake --build --preset release)" >&2
  exit 1
fi

work="$(mktemp -d)"
out="$work/out"
# Each kept-alive connection holds a worker, so the pool must be larger than the connections.
"$exe" --quiet --threads $((connections * 2)) --ca-out "$work/ca.pem" >"$out" 2>"$work/err" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  grep -q '^ready$' "$out" 2>/dev/null && break
  sleep 0.05
done
grep -q '^ready$' "$out" || { echo "bench-sandbox: the sandbox did not start" >&2; cat "$work/err" >&2; exit 1; }
host="$(sed -n 's/^export DONIVERA_SANDBOX_API_HOST=//p' "$out")"

run() {
  local label="$1" path="$2"
  local rate
  rate="$(wrk -t"$threads" -c"$connections" -d"${seconds}s" -H "Authorization: $key" \
            "https://$host$path" | awk '/Requests\/sec/ {print $2}')"
  printf 'bench-sandbox: %-34s %10s req/s  (%s connections, %s s)\n' "$label" "$rate" \
    "$connections" "$seconds"
}

run "GET /v3/ngos?limit=1" "/v3/ngos?limit=1"
run "GET one campaign" "/v3/ngos/ngo-aguaviva/campaigns/cmp-pozos-sahel"
