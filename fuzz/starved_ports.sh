#!/usr/bin/env bash
# The server-dispatch fuzzer with one ephemeral port for its connections: in a network
# namespace of its own whose connect range leaves one port beside the logged-in user's, so
# that each input's connection waits for the last one's TIME_WAIT to be reusable. A connect
# that fails there is the machine's, not the server's: the fuzzer must retry and finish its
# runs without a crash file. Needs root for the namespace; skips (77) without.
# Usage: starved_ports.sh FUZZ_SERVER_DISPATCH [RUNS]
set -euo pipefail
if [ "${1:-}" = --inside ]; then
    ip link set lo up
    # connect() takes the even ports of the range, bind() the odd: 40000 is the user's, 40002
    # every input's, 40001 the server's listening port.
    sysctl -q -w net.ipv4.ip_local_port_range="40000 40003"
    seeds=$(cd "$(dirname "$0")" && pwd)/seeds/fuzz_server_dispatch
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cd "$work"
    rc=0
    timeout 60 "$2" -runs="$3" -print_final_stats=0 "$seeds" >fuzz.log 2>&1 || rc=$?
    failed=$(grep -c 'connect failed' fuzz.log || true)
    echo "starved ports: $3 runs, exit $rc, $failed connects that failed and were tried again"
    [ $rc -eq 0 ] || { tail -20 fuzz.log; exit 1; }
    exit 0
fi
fuzzer=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
    echo "starved ports: skipped (needs root and unshare)"
    exit 77
fi
exec unshare -n "$0" --inside "$fuzzer" "${2:-8}"
