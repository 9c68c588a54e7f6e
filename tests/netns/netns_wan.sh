#!/usr/bin/env bash
# The real server, the real clients and the load across a link like a far user's: 100 ms +-
# 20 ms each way and 1 % of the frames lost (tests/netns/netns_lib.sh). The server sits on
# host srv; 200 load clients (half over TLS) and four headless clients (two over TLS) on host
# cli; the windowed client on host gui, each of those two behind such a link. For 60 s the load
# clients text each other and the real clients:
# - every text arrives once and in its sender's order, at the load clients and in the real
#   clients' message logs; no client is dropped and none logs in twice;
# - the server's CPU per text stays within 1.5 times that of the same load over loopback in
#   this run (a server that spins while bytes wait for the slow link fails here);
# - the windowed client's link is cut for 10 s: its frames keep coming at their rate, and it
#   carries on in the same session afterwards (no second login, the texts held for it arrive).
# Needs root (namespaces, taps, nftables), vde_switch and wirefilter; skips (status 77) without.
# Usage: netns_wan.sh BIN_DIR SHARE_DIR SERVER_LOAD
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/e2e_lib.sh"
. "$here/netns_lib.sh"
if ! why=$(netns_usable); then
    echo "skipped: $why"
    exit 77
fi
gui_under_xvfb "$@"
e2e_setup "$1" "$2"
LOAD=$3

clients=200 rate=1 seconds=60 loop_seconds=15 cut_seconds=10
delay=100+20 loss=1
# A spinning server costs a whole core whatever it serves; one that only works costs the same
# per text on a slow link as on loopback, give or take what the delays scatter.
cpu_ratio_limit=1.5

bed_cleanup()
{
    local rc=$?
    set +e
    (exit $rc)
    e2e_cleanup
    netns_cleanup
}
trap bed_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

netns_bed "$WORK/bed"
netns_host srv 1
netns_host cli 2 "$delay"
netns_host gui 3 "$delay"
server_host=$NETNS_SUBNET.1

# The bed first: a link without its delay would make every figure below meaningless.
read -r rtt50 rtt99 rtt_lost < <(netns_rtt cli "$server_host" 100)
echo "link cli-srv before the load: round trip p50 $rtt50 ms, p99 $rtt99 ms, $rtt_lost of 100 lost"
awk -v p="$rtt50" 'BEGIN { exit !(p >= 170 && p <= 260) }' ||
    fail "the link does not delay as wirefilter was told ($delay each way): p50 $rtt50 ms"
netns_loss cli "$loss"
netns_loss gui "$loss"

tls_identity server
# bed_server NAME HOST: parvela-server in host srv on HOST, plain and TLS, log $WORK/NAME.log;
# SERVER_PID, PORT and TLS_PORT.
bed_server()
{
    local log=$WORK/$1.log
    # The load clients share one address: no per-address limits on logins or handshakes.
    ip netns exec "$NS_srv" "$BIN/parvela-server" --listen "$2:0" --tls-listen "$2:0" \
        --tls-cert "$WORK/server.crt" --tls-key "$WORK/server.key" --login-rate 0 --pending-per-address 0 \
        --cities "$SHARE/cities.txt" >"$WORK/$1.out" 2>"$log" &
    SERVER_PID=$!
    PIDS+=("$SERVER_PID")
    wait_in "$log" "listening for TLS on $2:[0-9]+" 10
    PORT=$(sed -n "s/.*listening on $2:\\([0-9]*\\) .*/\\1/p" "$log")
    TLS_PORT=$(sed -n "s/.*listening for TLS on $2:\\([0-9]*\\) .*/\\1/p" "$log")
}

# load NS HOST SECONDS DRAIN [OPTIONS...]: the load clients in NS against the newest server.
load()
{
    local ns=$1 host=$2 window=$3 drain=$4
    shift 4
    ip netns exec "$ns" "$LOAD" --connect "$host:$PORT" --tls-port "$TLS_PORT" \
        --tls-pin "$FINGERPRINT" --clients "$clients" --rate "$rate" --warmup 1 \
        --seconds "$window" --drain "$drain" --threads 2 --login-window 50 \
        --login-timeout 60 --server-pid "$SERVER_PID" "$@"
}

# result FILE KEY: a figure of the load's result line.
result()
{
    sed -n 's/^result //p' "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"
}

# cpu_ticks PID: user and system time of a process so far, in clock ticks.
cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

# The same load over the loopback of host srv: the baseline of the CPU per text.
bed_server loopback 127.0.0.1
load "$NS_srv" 127.0.0.1 "$loop_seconds" 1 >"$WORK/loopback.load" 2>&1 ||
    fail "the load over loopback failed: $(cat "$WORK/loopback.load")"
cat "$WORK/loopback.load"
server_stop TERM

bed_server server "$server_host"
HOST=$server_host
CLIENT_WRAP=(ip netns exec "$NS_cli")
headless_start plain1 10500000 45250000 "use_tls = 0"
headless_start plain2 -70250000 -33500000 "use_tls = 0"
PORT=$TLS_PORT headless_start tls1 139700000 35700000 "use_tls = 1" "tls_pin = \"$FINGERPRINT\""
PORT=$TLS_PORT headless_start tls2 -43200000 -22900000 "use_tls = 1" "tls_pin = \"$FINGERPRINT\""
CLIENT_WRAP=()
working_folder "$WORK/window"
PORT=$TLS_PORT settings_file "$XDG_CONFIG_HOME" window 2350000 48850000 "use_tls = 1" \
    "tls_pin = \"$FINGERPRINT\""
: >"$WORK/log"
(cd "$WORK/window" && exec ip netns exec "$NS_gui" "$BIN/parvela" >"$WORK/out" 2>"$WORK/log") &
PID=$!
PIDS+=("$PID")
real=(plain1 plain2 tls1 tls2)
for u in "${real[@]}"; do wait_in "$WORK/$u/log" '^Login OK$' 20; done
wait_log '^Login OK$' 40
ids=
for u in "${real[@]}" window; do ids+=${ids:+,}$(user_id "$u"); done

load "$NS_cli" "$server_host" "$seconds" 5 --also-address "$ids" >"$WORK/wan.load" 2>&1 &
load_pid=$!
PIDS+=("$load_pid")
wait_count "$WORK/server.log" ' login user [0-9]+ "load[0-9]+" ' "$clients" 30
# A third of the way into the texting the windowed client's link is cut.
sleep $((seconds / 3))
kill -0 "$load_pid" 2>/dev/null || fail "the load ended early: $(cat "$WORK/wan.load")"
cut_mark=$(wc -l <"$WORK/log")
cpu_before=$(cpu_ticks "$SERVER_PID")
netns_cut gui
sleep "$cut_seconds"
netns_heal gui
cut_cpu=$(awk -v t=$(($(cpu_ticks "$SERVER_PID") - cpu_before)) -v hz="$(getconf CLK_TCK)" \
    -v s="$cut_seconds" 'BEGIN { printf "%.3f", t / hz / s }')
load_rc=0
wait "$load_pid" || load_rc=$?
cat "$WORK/wan.load"
[ "$load_rc" -eq 0 ] || fail "the load across the link failed"

# Every load client stayed, and got each text once and in its sender's order.
for key in lost disordered closed unsent; do
    [ "$(result "$WORK/wan.load" "$key")" = 0 ] ||
        fail "$key $(result "$WORK/wan.load" "$key") across the link"
done

# The real clients: one login each, never down, every text of theirs logged once and in order.
for u in "${real[@]}" window; do
    log=$WORK/$u/log dir=$WORK/$u/work
    [ "$u" = window ] && log=$WORK/log dir=$WORK/window
    [ "$(count_in "$WORK/server.log" " login user [0-9]+ \"$u\" ")" -eq 1 ] ||
        fail "$u logged in more than once"
    [ "$(count_in "$log" '^Login OK$')" -eq 1 ] || fail "$u logged in again"
    [ "$(count_in "$log" '^Network down!$')" -eq 0 ] || fail "$u lost its connection"
    [ "$(count_in "$WORK/server.log" " logout user [0-9]+ \"$u\" ")" -eq 0 ] ||
        fail "the server dropped $u"
    id=$(user_id "$u")
    sent=$(sed -n "s/^also $id sent //p" "$WORK/wan.load")
    message_logs "$dir" | grep -oE '[0-9]{20} load [0-9]{5}\.[0-9]{8}' |
        sed -E 's/.* load ([0-9]+)\.([0-9]+)/\1 \2/' >"$WORK/$u.texts" || true
    got=$(wc -l <"$WORK/$u.texts")
    awk '{ s = $1 + 0; n = $2 + 0; if (s in last && n <= last[s]) bad++; last[s] = n }
         END { exit bad > 0 }' "$WORK/$u.texts" || fail "$u got a text twice or out of order"
    echo "$u: $got of $sent texts logged, in order"
    [ "$got" -eq "$sent" ] || fail "$u logged $got texts, $sent were sent to it"
done

# The frames while the link was cut and just after, beside the median of those before.
fps_lines() { sed -n 's/^fps: //p'; }
before=$(head -n "$cut_mark" "$WORK/log" | fps_lines | tail -n 8 | sort -n |
    awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : 0 }')
during=$(tail -n +$((cut_mark + 1)) "$WORK/log" | fps_lines | head -n $((cut_seconds + 5)))
lowest=$(sort -n <<<"$during" | head -n 1)
echo "frames per second: $before before the cut; during it and 5 s after: $(tr '\n' ' ' <<<"$during")"
[ "$(wc -l <<<"$during")" -ge $((cut_seconds + 5)) ] || fail "the frames stopped while the link was cut"
[ "$before" -gt 0 ] && [ $((lowest * 2)) -ge "$before" ] ||
    fail "the frame rate fell to $lowest while the link was cut (from $before)"

# The server's CPU per text across the link beside loopback.
wan_us=$(result "$WORK/wan.load" server_us_per_text)
loop_us=$(result "$WORK/loopback.load" server_us_per_text)
ratio=$(awk -v w="$wan_us" -v l="$loop_us" 'BEGIN { printf "%.2f", (l > 0 ? w / l : 99) }')
echo "server CPU per text: $wan_us us across the link, $loop_us us over loopback: ${ratio}x;" \
    "$(result "$WORK/wan.load" server_cpu) s/s across the link, $cut_cpu s/s while one was cut"
awk -v r="$ratio" -v limit="$cpu_ratio_limit" 'BEGIN { exit !(r <= limit) }' ||
    fail "the server spends ${ratio}x the CPU per text across the link (at most ${cpu_ratio_limit}x)"

kill -TERM "$PID"
wait_exit 10
echo "netns wan: ok"
