#!/usr/bin/env bash
# parvela-server against ngircd under the same load, on 127.0.0.1 only: for each K, a fresh
# server, K clients of server_load that log in and send texts to random others at the same
# rate, then the table with the ratios Parvela/ngircd. Builds nothing; not a test.
# A Parvela login tells every user online of the newcomer and the newcomer of everyone;
# an IRC login tells nobody. So ngircd runs twice: as it is, and with every client JOINing
# one shared channel (each JOIN goes to every member, NAMES to the newcomer), the like for
# like figure for the logins.
#   bench/server_load/run.sh [BUILD_DIR]     (default: build; needs bin/parvela-server and
#                                             bench/server_load/server_load in it, and ngircd)
# Settings in the environment: LOAD_CLIENTS ("100 1000 5000", each up to 20000), LOAD_RUNS (runs per K and
# server, 3; the table shows the medians), LOAD_RATE (texts per second and client, 2),
# LOAD_SECONDS (measured window, 10), LOAD_WARMUP (2), LOAD_THREADS (4), LOAD_WINDOW (logins
# in progress at once, 4: below both servers' listen backlog), LOAD_SETTLE (quiet seconds
# after the logins before the idle resident set is read, 3), LOAD_FLIGHTS (parvela-server's
# --flight-rate; unset: its default. Every text shows its flight to every other user, work
# ngircd does not do: LOAD_FLIGHTS=1 leaves the flights out and compares the texts alone),
# LOAD_JOIN_TIMEOUT (seconds the JOINing ngircd clients may take to log in, 1800).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/load_binaries.sh"
ngircd=$(command -v ngircd || true)
[ -z "$ngircd" ] && [ -x /usr/sbin/ngircd ] && ngircd=/usr/sbin/ngircd
[ -n "$ngircd" ] || { echo "run.sh: ngircd is missing (scripts/install-deps.sh)" >&2; exit 1; }

clients_list=${LOAD_CLIENTS:-100 1000 5000}
runs=${LOAD_RUNS:-3}
. "$here/load_settings.sh"

work=$(mktemp -d /tmp/parvela-bench-load-XXXXXX)
pid=
cleanup()
{
    if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

stop_server()
{
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
}

# A port on 127.0.0.1 that nothing listens on, below the ephemeral range, so that no client
# socket of an earlier run (in TIME_WAIT) holds it.
free_port()
{
    local low port
    low=$(awk '{ print $1 }' /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
    [ "$low" -gt 12000 ] || low=32768
    for _ in $(seq 50); do
        port=$((10000 + RANDOM % (low - 10000)))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    echo "run.sh: no free port found" >&2
    return 1
}

# Waits until the log holds the line that says the server listens.
wait_listening()
{
    local log=$1 pattern=$2
    for _ in $(seq 200); do
        if grep -q "$pattern" "$log" 2>/dev/null; then return 0; fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.025
    done
    echo "run.sh: the server did not start:" >&2
    tail -5 "$log" >&2
    return 1
}

run_load()
{
    local protocol=$1 port=$2 k=$3 timeout=60
    # ngircd tells a JOIN to the members one write each and lists them all to the newcomer,
    # so its logins slow with K squared: 5000 take about 3 minutes, 10000 about 12.
    [ "$protocol" = irc-join ] && timeout=${LOAD_JOIN_TIMEOUT:-1800}
    # A run that cannot finish its logins (a saturated server) is left out of the medians
    # rather than ending the whole bench; the table shows how many runs each median has.
    if ! "$load" --protocol "$protocol" --connect "127.0.0.1:$port" --clients "$k" --rate "$rate" \
        --seconds "$seconds" --warmup "$warmup" --threads "$threads" --login-window "$window" \
        --settle "$settle" --login-timeout "$timeout" --server-pid "$pid" | tee -a "$work/out" | grep -v '^result' >&2; then
        echo "run.sh: $protocol K=$k: this run did not finish" >&2
    fi
}

# Descriptors for k clients and the server's own, with room: the soft and hard limit of the
# server started in this subshell (as root the hard one may rise past the system's start).
descriptors() { echo $((2 * $1 + 256)); }

# parvela-server sized for the load (--max-users K + 16, at most its largest). Each run logs
# to a file of its own, created before the start: the wait must never read the "listening
# on" line of an earlier run (which would drop this run from the medians).
run_parvela()
{
    local k=$1 log=$work/parvela-$1-$2.log users=$(($1 + 16))
    [ "$users" -le 20000 ] || users=20000
    : >"$log"
    # Every load client comes from 127.0.0.1: no limit on logins per address.
    (ulimit -n "$(descriptors "$k")" 2>/dev/null || true
        exec "$server" --listen 127.0.0.1:0 --max-users "$users" --login-rate 0 \
            --pending-per-address 0 "${bucket[@]}" "${flights[@]}") 2>"$log" &
    pid=$!
    wait_listening "$log" "listening on 127.0.0.1:"
    local port
    port=$(grep -o 'listening on 127.0.0.1:[0-9]*' "$log" | head -1 | sed 's/.*://')
    run_load parvela "$port" "$k"
    stop_server
}

# ngircd in the foreground with a configuration of our own: 127.0.0.1 only, no connection
# limits, no DNS, ident or PAM, and no flood protection: penalties are off
# (MaxPenaltyTime = 0) and every client gets user mode F ("relaxed flood protection") at
# registration (DefaultUserModes), which lifts the limit of commands handled per pass.
write_ngircd_conf()
{
    cat <<EOF
[Global]
Name = load.bench.local
Info = server_load baseline
Listen = 127.0.0.1
Ports = $1
MotdPhrase = server_load baseline
[Limits]
MaxConnections = 0
MaxConnectionsIP = 0
MaxJoins = 0
MaxPenaltyTime = 0
PingTimeout = 120
PongTimeout = 60
[Options]
DNS = no
Ident = no
PAM = no
DefaultUserModes = F
EOF
}

# ngircd for K clients, run number, and the load's protocol: irc (no channel) or irc-join.
run_ngircd()
{
    local k=$1 protocol=$3 port log=$work/ngircd-$3-$1-$2.log conf=$work/ngircd.conf
    for _ in 1 2 3 4 5; do
        port=$(free_port)
        write_ngircd_conf "$port" >"$conf"
        # Enough descriptors for every client and some room, as parvela-server raises its own.
        : >"$log"
        (ulimit -n "$(descriptors "$k")" 2>/dev/null || true; exec "$ngircd" -n -f "$conf") >"$log" 2>&1 &
        pid=$!
        if wait_listening "$log" "Now listening on \[127.0.0.1\]:$port"; then
            run_load "$protocol" "$port" "$k"
            stop_server
            return 0
        fi
        stop_server # the port was taken between the check and the bind: another one
    done
    echo "run.sh: ngircd did not start" >&2
    return 1
}

echo "server_load: $rate texts/s per client, ${warmup} s warm-up, ${seconds} s measured," \
    "$threads generator threads, $window logins at once" >&2
flights=()
[ -n "${LOAD_FLIGHTS:-}" ] && flights=(--flight-rate "$LOAD_FLIGHTS")
[ $((${#bucket[@]} + ${#flights[@]})) -gt 0 ] &&
    echo "parvela-server runs with ${bucket[*]} ${flights[*]}" >&2
for k in $clients_list; do
    for run in $(seq "$runs"); do
        echo "K=$k run $run of $runs" >&2
        run_parvela "$k" "$run"
        run_ngircd "$k" "$run" irc
        run_ngircd "$k" "$run" irc-join
    done
done

awk -f "$here/summary.awk" "$work/out"
