#!/usr/bin/env bash
# What a Prometheus scrape costs parvela-server with K users online (default 10000): a fresh
# server on 127.0.0.1 with its metrics port, K clients of metrics_scrape logged in, then the
# scrapes timed beside a missing page of the same port (the baseline of the same run).
# Builds nothing; not a test.
#   bench/server_metrics/run.sh [BUILD_DIR]      settings: METRICS_USERS, METRICS_SCRAPES
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
server=$build/bin/parvela-server
client=$build/bench/server_metrics/metrics_scrape
for f in "$server" "$client"; do
    [ -x "$f" ] || { echo "run.sh: $f is missing; build first" >&2; exit 1; }
done
users=${METRICS_USERS:-10000}
work=$(mktemp -d /tmp/parvela-bench-metrics-XXXXXX)
pid=
cleanup() {
    if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
"$server" --listen 127.0.0.1:0 --metrics-listen 127.0.0.1:0 --max-users "$users" \
    --login-rate 0 --pending-per-address 0 2>"$work/server.log" &
pid=$!
for _ in $(seq 100); do grep -q 'metrics on' "$work/server.log" && break; sleep 0.05; done
port=$(sed -nE 's/.*listening on 127\.0\.0\.1:([0-9]+) .*/\1/p' "$work/server.log")
mport=$(sed -nE 's|.*metrics on http://127\.0\.0\.1:([0-9]+)/metrics.*|\1|p' "$work/server.log")
[ -n "$port" ] && [ -n "$mport" ] || { cat "$work/server.log" >&2; exit 1; }
"$client" "$port" "$mport" "$pid" "$users" "${METRICS_SCRAPES:-2000}"
