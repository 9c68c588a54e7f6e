#!/usr/bin/env bash
# Three clustered parvela-servers (three nats-server nodes) against one parvela-server under
# the same load, on 127.0.0.1 only: K clients of bench/server_load's generator spread over the
# three servers in turn (so two texts in three cross servers), then the same K on one server,
# and the table with the ratios cluster/one. Builds nothing; not a test.
#   bench/cluster_load/run.sh [BUILD_DIR]    (default: build; needs bin/parvela-server,
#                                            bench/server_load/server_load and nats-server)
# Settings in the environment: LOAD_CLIENTS ("3000"), LOAD_RATE (texts per second and client,
# 2), LOAD_SECONDS (10), LOAD_WARMUP (2), LOAD_THREADS (4), LOAD_WINDOW (4), LOAD_WORLD_FLIGHTS
# (2500000: the flights a second the world may show, the server's default --flight-rate).
# The same load means the same flights too: the one server gets --flight-rate
# LOAD_WORLD_FLIGHTS and each of the three a third of it. With the default rate on each,
# the cluster shows three times the flights of the one server, so every client receives
# three times as many; LOAD_WORLD_FLIGHTS=12000000 measures that.
# CPU is that of the first cluster server (each has a third of the clients) and of the one
# server; the NATS nodes' CPU over the whole cluster run is printed beside it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/../server_load/load_binaries.sh"
command -v nats-server >/dev/null || { echo "run.sh: nats-server is missing" >&2; exit 1; }

clients_list=${LOAD_CLIENTS:-3000}
world_flights=${LOAD_WORLD_FLIGHTS:-2500000}
. "$here/../server_load/load_settings.sh"

work=$(mktemp -d /tmp/parvela-bench-cluster-XXXXXX)
pids=()
cleanup()
{
    local p
    for p in "${pids[@]:-}"; do [ -n "$p" ] && kill -KILL "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
stop_all()
{
    local p
    for p in "${pids[@]:-}"; do [ -n "$p" ] && kill -TERM "$p" 2>/dev/null || true; done
    for p in "${pids[@]:-}"; do [ -n "$p" ] && wait "$p" 2>/dev/null || true; done
    pids=()
}
free_port()
{
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_for()
{
    local log=$1 pattern=$2
    for _ in $(seq 400); do
        grep -q "$pattern" "$log" 2>/dev/null && return 0
        sleep 0.025
    done
    echo "run.sh: no '$pattern' in $log:" >&2
    tail -5 "$log" >&2
    return 1
}
port_of()
{
    grep -o 'listening on 127.0.0.1:[0-9]*' "$1" | head -1 | sed 's/.*://'
}
cpu_ticks()
{
    awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0
}

run_cluster()
{
    local k=$1 i urls=() routes= nats_pids=()
    for i in 1 2 3; do
        urls+=("nats://127.0.0.1:$(free_port)")
        routes+="${routes:+,}nats://127.0.0.1:$(free_port)"
    done
    IFS=, read -r -a route_list <<<"$routes"
    for i in 0 1 2; do
        nats-server -a 127.0.0.1 -p "${urls[i]##*:}" --cluster "${route_list[i]}" \
            --cluster_name bench --routes "$routes" >"$work/nats$i.log" 2>&1 &
        pids+=("$!") nats_pids+=("$!")
    done
    for i in 0 1 2; do wait_for "$work/nats$i.log" 'Server is ready'; done
    local all ports=() server_pids=() nats_before=0 nats_after=0 p
    all=$(IFS=,; echo "${urls[*]}")
    for i in 0 1 2; do
        # Every load client comes from 127.0.0.1: no limit on logins per address.
        "$server" --listen 127.0.0.1:0 --max-users $((k / 3 + 16)) --world-users $((k + 16)) \
            --login-rate 0 --pending-per-address 0 "${bucket[@]}" --flight-rate $((world_flights / 3)) --cluster "${urls[i]},$all" --node-id $((i + 1)) \
            2>"$work/cluster$i.log" &
        pids+=("$!") server_pids+=("$!")
        wait_for "$work/cluster$i.log" 'listening on 127.0.0.1:'
        ports+=("$(port_of "$work/cluster$i.log")")
    done
    for p in "${nats_pids[@]}"; do nats_before=$((nats_before + $(cpu_ticks "$p"))); done
    local start=$SECONDS
    "$load" --protocol parvela --connect "127.0.0.1:${ports[0]}" \
        --also-connect "${ports[1]},${ports[2]}" --clients "$k" --rate "$rate" \
        --seconds "$seconds" --warmup "$warmup" --threads "$threads" --login-window "$window" \
        --server-pid "${server_pids[0]}" | sed 's/^result /result cluster=1 /' |
        tee -a "$work/out" | grep -v '^result' >&2
    for p in "${nats_pids[@]}"; do nats_after=$((nats_after + $(cpu_ticks "$p"))); done
    echo "K=$k: the three NATS nodes used $(awk -v t=$((nats_after - nats_before)) \
        -v hz="$(getconf CLK_TCK)" -v s=$((SECONDS - start)) \
        'BEGIN { printf "%.2f", t / hz / (s > 0 ? s : 1) }') CPU s/s together" >&2
    grep -h 'error' "$work"/cluster*.log >&2 || true
    stop_all
}

run_one()
{
    local k=$1 log=$work/one-$1.log
    # Every load client comes from 127.0.0.1: no limit on logins per address.
    "$server" --listen 127.0.0.1:0 --max-users $((k + 16)) --login-rate 0 --pending-per-address 0 "${bucket[@]}" \
        --flight-rate "$world_flights" 2>"$log" &
    pids+=("$!")
    if ! wait_for "$log" 'listening on 127.0.0.1:'; then
        echo "run.sh: one server cannot hold K=$k here; no baseline" >&2
        stop_all
        return 0
    fi
    "$load" --protocol parvela --connect "127.0.0.1:$(port_of "$log")" --clients "$k" \
        --rate "$rate" --seconds "$seconds" --warmup "$warmup" --threads "$threads" \
        --login-window "$window" --server-pid "${pids[0]}" | sed 's/^result /result cluster=0 /' |
        tee -a "$work/out" | grep -v '^result' >&2
    stop_all
}

echo "cluster_load: $rate texts/s per client, ${warmup} s warm-up, ${seconds} s measured" >&2
for k in $clients_list; do
    run_cluster "$k"
    run_one "$k"
done

awk '
function field(line, key,    n, i, parts, kv) {
    n = split(line, parts, " ")
    for (i = 2; i <= n; i++) { split(parts[i], kv, "="); if (kv[1] == key) return kv[2] }
    return ""
}
function ratio(a, b) { return (b > 0) ? sprintf("%.2f", a / b) : "-" }
BEGIN {
    split("logins_per_s delivered_per_s p50_ms p99_ms server_cpu peak_mb fanout_per_s", keys, " ")
}
/^result / {
    c = field($0, "cluster"); k = field($0, "clients")
    if (!(k in seen)) { seen[k] = 1; order[++count] = k }
    for (i = 1; i <= 7; i++) v[c, k, i] = field($0, keys[i])
    offered[c, k] = field($0, "offered_per_s")
    extra[c, k] = sprintf("lost %s, closed %s", field($0, "lost"), field($0, "closed"))
}
END {
    printf "\n%-22s %10s %12s %9s %9s %9s %9s %11s\n", "", "logins/s", "delivered/s",
        "p50 ms", "p99 ms", "CPU s/s", "peak MB", "flights/s"
    for (j = 1; j <= count; j++) {
        k = order[j]
        printf "%-22s %10.0f %12.1f %9.3f %9.3f %9.3f %9.1f %11.0f   (%s; per server)\n",
            "K=" k " 3 servers", v[1, k, 1], v[1, k, 2], v[1, k, 3], v[1, k, 4], v[1, k, 5],
            v[1, k, 6], v[1, k, 7], extra[1, k]
        printf "%-22s %10.0f %12.1f %9.3f %9.3f %9.3f %9.1f %11.0f   (%s)\n",
            "K=" k " one server", v[0, k, 1], v[0, k, 2], v[0, k, 3], v[0, k, 4], v[0, k, 5],
            v[0, k, 6], v[0, k, 7], extra[0, k]
        printf "%-22s %10s %12s %9s %9s %9s %9s %11s\n", "K=" k " cluster/one",
            ratio(v[1, k, 1], v[0, k, 1]), ratio(v[1, k, 2], v[0, k, 2]),
            ratio(v[1, k, 3], v[0, k, 3]), ratio(v[1, k, 4], v[0, k, 4]),
            ratio(v[1, k, 5], v[0, k, 5]), ratio(v[1, k, 6], v[0, k, 6]),
            ratio(v[1, k, 7], v[0, k, 7])
    }
    print "flights/s: the flight records all the clients received, a second"
    print "goal: delivered/s ratio 1.00 (all that is offered) with the p99 ratio under 2.00"
}' "$work/out"
