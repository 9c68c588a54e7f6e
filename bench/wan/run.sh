#!/usr/bin/env bash
# parvela-server with K load clients across a link like far users' (tests/netns/netns_lib.sh:
# network namespaces, wirefilter's delay each way, nftables' loss), beside the same load over
# the loopback of the server's host in the same run. Half of the clients log in over TLS.
# Prints delivery latency with the link's own round trip taken off (measured by ping across
# the same link while the load runs, so it holds the queueing the load causes in the link),
# and the server's CPU; a last run without the loss shows what the delay alone does. Needs
# root, vde_switch and wirefilter; builds nothing; not a test.
#   bench/wan/run.sh [BUILD_DIR]     (default: build)
# Settings in the environment: WAN_CLIENTS (1000), WAN_RATE (texts per second and client, 1),
# WAN_SECONDS (measured window, 20), WAN_DELAY (wirefilter's delay each way, 100+20),
# WAN_LOSS (percent of the frames lost each way, 1).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/../server_load/load_binaries.sh"
. "$here/../../tests/netns/netns_lib.sh"
if ! why=$(netns_usable); then
    echo "run.sh: $why" >&2
    exit 1
fi

clients=${WAN_CLIENTS:-1000}
rate=${WAN_RATE:-1}
seconds=${WAN_SECONDS:-20}
delay=${WAN_DELAY:-100+20}
loss=${WAN_LOSS:-1}

work=$(mktemp -d /tmp/parvela-bench-wan-XXXXXX)
pid=
cleanup()
{
    set +e
    netns_cleanup
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

netns_bed "$work/bed"
netns_host srv 1
netns_host cli 2 "$delay"
server_host=$NETNS_SUBNET.1
netns_loss cli "$loss"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -keyout "$work/server.key" -out "$work/server.crt" -subj /CN=parvela-bench \
    >/dev/null 2>&1
pin=$(openssl x509 -in "$work/server.crt" -noout -fingerprint -sha256 | sed 's/.*=//')

# start_server HOST: parvela-server in host srv, plain and TLS on HOST; pid, port, tls_port.
start_server()
{
    local log=$work/server-$1.log i
    # The load clients share one address: no per-address limits on logins or handshakes.
    ip netns exec "$NS_srv" "$server" --listen "$1:0" --tls-listen "$1:0" \
        --tls-cert "$work/server.crt" --tls-key "$work/server.key" --login-rate 0 --pending-per-address 0 \
        --max-users $((clients + 16)) 2>"$log" &
    pid=$!
    for ((i = 0; i < 100; i++)); do
        grep -q "listening for TLS on $1:" "$log" && break
        sleep 0.1
    done
    port=$(sed -n "s/.*listening on $1:\\([0-9]*\\) .*/\\1/p" "$log")
    tls_port=$(sed -n "s/.*listening for TLS on $1:\\([0-9]*\\) .*/\\1/p" "$log")
    [ -n "$port" ] && [ -n "$tls_port" ] || { echo "run.sh: the server did not start" >&2; tail -3 "$log" >&2; exit 1; }
}

stop_server()
{
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# run_load NAME NS HOST DRAIN: the load against the newest server; its report in $work/NAME.
run_load()
{
    ip netns exec "$2" "$load" --connect "$3:$port" --tls-port "$tls_port" --tls-pin "$pin" \
        --clients "$clients" --rate "$rate" --warmup 2 --seconds "$seconds" --drain "$4" \
        --threads 4 --login-window 100 --login-timeout 120 --server-pid "$pid" \
        >"$work/$1" 2>&1 || { echo "run.sh: the $1 run failed:" >&2; cat "$work/$1" >&2; exit 1; }
    grep -v '^result' "$work/$1" >&2
}

echo "bench/wan: K=$clients, $rate texts/s each (half over TLS), $seconds s measured;" \
    "link $delay ms each way, $loss % lost each way" >&2
start_server 127.0.0.1
run_load loopback "$NS_srv" 127.0.0.1 1
stop_server

# run_link NAME: the load across the link, and the link's round trip while the load crosses
# it: pings in the measured window (the logins take a while on this link, so they start when
# every client is in). busy50, busy99.
run_link()
{
    start_server "$server_host"
    run_load "$1" "$NS_cli" "$server_host" 5 &
    local load_pid=$! i
    for ((i = 0; i < 1200; i++)); do
        [ "$(grep -c ' login user ' "$work/server-$server_host.log")" -ge "$clients" ] && break
        sleep 0.1
    done
    sleep 3
    read -r busy50 busy99 _ < <(netns_rtt cli "$server_host" $((seconds * 20 / 2)))
    wait "$load_pid"
    stop_server
}

read -r idle50 idle99 _ < <(netns_rtt cli "$server_host" 100)
run_link wan
wan50=$busy50 wan99=$busy99
# The same without the loss: what the delay alone does, and what the lost frames add.
netns_clear cli loss
run_link clean
clean50=$busy50 clean99=$busy99

field() { sed -n 's/^result //p' "$work/$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
# row NAME LABEL LINK50 LINK99: one line of the table.
row()
{
    awk -v label="$2" -v p50="$(field "$1" p50_ms)" -v p99="$(field "$1" p99_ms)" \
        -v l50="$3" -v l99="$4" -v cpu="$(field "$1" server_cpu)" \
        -v us="$(field "$1" server_us_per_text)" -v base="$(field loopback server_us_per_text)" \
        -v rate="$(field "$1" delivered_per_s)" -v lost="$(field "$1" lost)" \
        -v dis="$(field "$1" disordered)" -v closed="$(field "$1" closed)" 'BEGIN {
            d50 = l50 == "-" ? "-" : sprintf("%.1f", p50 - l50)
            d99 = l99 == "-" ? "-" : sprintf("%.1f", p99 - l99)
            printf "%-22s %9.3f %9.3f %9s %9s %9s %8.3f %8.1f %6.2fx %8.0f %s/%s/%s\n", label, p50, p99,
                l50 == "-" ? "-" : sprintf("%.0f/%.0f", l50, l99), d50, d99, cpu, us,
                (base > 0 ? us / base : 0), rate, lost, dis, closed
        }'
}
echo
echo "K=$clients, $rate texts/s each; link round trip idle: p50 $idle50 ms, p99 $idle99 ms"
printf '%-22s %9s %9s %9s %9s %9s %8s %8s %7s %8s %s\n' "" "p50 ms" "p99 ms" "link rtt" \
    "p50-link" "p99-link" "CPU s/s" "us/text" "vs lo" "texts/s" "lost/disordered/closed"
row loopback "loopback" - -
row wan "link $delay, $loss % lost" "$wan50" "$wan99"
row clean "link $delay, no loss" "$clean50" "$clean99"
