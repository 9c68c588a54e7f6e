#!/usr/bin/env bash
# A shared world on one machine: three nats-server nodes clustered with each other, three
# parvela-servers (nodes 1 to 3) on 127.0.0.1:40000, 40001 and 40002, each with demo users of
# its own and on its own NATS node (the other two to fall back on), and the client on the first
# one. Everything stops when the client ends or the script is signalled.
# Usage: scripts/run-cluster.sh [BUILD_DIR]
#
# Environment: PARVELA_CLUSTER_PORT (the first server's port, default 40000; the others follow),
# PARVELA_NATS_PORT (the first NATS client port, default 4222; routes use it + 2000),
# PARVELA_DEMO_USERS (per server, default 15), PARVELA_CLUSTER_LOGS (default BUILD_DIR/cluster).
set -euo pipefail
build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
bin=$build/bin
share=$build/share
port=${PARVELA_CLUSTER_PORT:-40000}
nats_port=${PARVELA_NATS_PORT:-4222}
users=${PARVELA_DEMO_USERS:-15}
logs=${PARVELA_CLUSTER_LOGS:-$build/cluster}

for f in "$bin/parvela" "$bin/parvela-server" "$share/cities.txt"; do
    [ -e "$f" ] || { echo "run-cluster: $f is missing; build first (./run.sh does)" >&2; exit 1; }
done
command -v nats-server >/dev/null ||
    { echo "run-cluster: nats-server is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
mkdir -p "$logs"

pids=()
stop_all()
{
    local p
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -TERM "${pids[i]}" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap stop_all EXIT

urls=() routes=
for i in 0 1 2; do
    urls+=("nats://127.0.0.1:$((nats_port + i))")
    routes+="${routes:+,}nats://127.0.0.1:$((nats_port + 2000 + i))"
done
all=$(IFS=,; echo "${urls[*]}")
for i in 0 1 2; do
    nats-server -a 127.0.0.1 -p $((nats_port + i)) --cluster "nats://127.0.0.1:$((nats_port + 2000 + i))" \
        --cluster_name parvela --routes "$routes" >"$logs/nats$((i + 1)).log" 2>&1 </dev/null &
    pids+=("$!")
done
for i in 1 2 3; do
    for ((t = 0; t < 50; t++)); do grep -q 'Server is ready' "$logs/nats$i.log" && break; sleep 0.1; done
    grep -q 'Server is ready' "$logs/nats$i.log" ||
        { echo "run-cluster: NATS node $i did not start:" >&2; tail -n 3 "$logs/nats$i.log" >&2; exit 1; }
done

for i in 0 1 2; do
    log=$logs/server$((i + 1)).log
    : >"$log"
    "$bin/parvela-server" --listen "127.0.0.1:$((port + i))" --demo-users "$users" \
        --cities "$share/cities.txt" --cluster "${urls[i]},$all" --node-id $((i + 1)) \
        2>>"$log" </dev/null &
    pids+=("$!")
    for ((t = 0; t < 50; t++)); do grep -q 'listening on ' "$log" && break; sleep 0.1; done
    grep -q 'listening on ' "$log" ||
        { echo "run-cluster: server $((i + 1)) did not start:" >&2; tail -n 3 "$log" >&2; exit 1; }
    echo "run-cluster: parvela-server node $((i + 1)) on 127.0.0.1:$((port + i)) (log: $log)"
done

. "$(dirname "${BASH_SOURCE[0]}")/client_lib.sh"
run_client "$share" "$bin"
