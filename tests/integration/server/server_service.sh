#!/usr/bin/env bash
# parvela-server as systemd sees it, without systemd: its notifications on a socket of ours
# (READY=1 once it listens, RELOADING=1 and READY=1 around a SIGHUP, STATUS= with the users,
# WATCHDOG=1 at half the interval, STOPPING=1), its lines with their priorities when stderr
# is the stream JOURNAL_STREAM names, the metrics port scraped with curl and read by
# Prometheus's own parser, a reload from the configuration file, a refused one, and a bad
# file at the start (status 2).
# Usage: server_service.sh PARVELA_SERVER
set -euo pipefail
server=${1:?usage: server_service.sh PARVELA_SERVER}
python=/usr/bin/python3
dir=$(mktemp -d /tmp/parvela-service-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    echo "-- server log:" >&2
    cat "$dir/server.log" >&2 2>/dev/null || true
    echo "-- notifications:" >&2
    cat "$dir/notify.log" >&2 2>/dev/null || true
    exit 1
}
wait_for() { # FILE PATTERN [SECONDS]
    for _ in $(seq $((${3:-10} * 20))); do
        grep -qE "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    fail "no /$2/ in $(basename "$1")"
}

# The notification socket: every datagram one line, newlines shown as "|".
"$python" - "$dir/notify.sock" >"$dir/notify.log" <<'EOF' &
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
s.settimeout(30)
while True:
    try:
        data = s.recv(4096)
    except socket.timeout:
        break
    print(data.decode().replace("\n", "|"), flush=True)
EOF
pids+=($!)
for _ in $(seq 100); do [ -S "$dir/notify.sock" ] && break; sleep 0.05; done

# A client that logs in and stays until killed.
cat >"$dir/client.py" <<'EOF'
import socket, struct, sys, time
def record(b): return struct.pack(">H", len(b)) + b
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
nick = sys.argv[2].encode()
s.sendall(record(struct.pack(">iiiii", 1, 10001, 0x1344A459, 1, 1000)))
s.sendall(record(struct.pack(">iB", 10, len(nick)) + nick + struct.pack(">iiBBB", 0, 0, 1, 2, 3)))
while s.recv(4096):
    pass
EOF

# A bad file stops the start: status 2, the key and its line, as an error for the journal.
printf 'rate = 5\n\nmax-users = "many"\n' >"$dir/bad.toml"
: >"$dir/bad.log"
rc=0
JOURNAL_STREAM=$(stat -c '%d:%i' "$dir/bad.log") "$server" --config "$dir/bad.toml" 2>>"$dir/bad.log" || rc=$?
[ "$rc" -eq 2 ] || fail "a bad file ended with status $rc, not 2"
grep -q "^<3>parvela-server: $dir/bad.toml line 3: max-users: wants a whole number" "$dir/bad.log" ||
    fail "bad file: $(cat "$dir/bad.log")"
echo "bad file: status 2, $(cat "$dir/bad.log")"

cat >"$dir/server.toml" <<'EOF'
listen = "127.0.0.1:0"
metrics-listen = "127.0.0.1:0"
motd = "first"
EOF
: >"$dir/server.log"
journal_stream=$(stat -c '%d:%i' "$dir/server.log")
# systemd names the watchdog's process; the shell's pid is the server's after exec.
NOTIFY_SOCKET=$dir/notify.sock JOURNAL_STREAM=$journal_stream WATCHDOG_USEC=200000 \
    bash -c 'export WATCHDOG_PID=$$; exec "$0" --config "$1"' "$server" "$dir/server.toml" \
    2>>"$dir/server.log" &
spid=$!
pids+=($spid)
wait_for "$dir/notify.log" '^READY=1\|STATUS=0 users online, 0 connections$'
grep -qE '^<6>.* parvela-server: listening on 127\.0\.0\.1:[0-9]+ ' "$dir/server.log" ||
    fail "READY=1 before the listening line"
port=$(sed -nE 's/.*listening on 127\.0\.0\.1:([0-9]+) .*/\1/p' "$dir/server.log")
mport=$(sed -nE 's|.*metrics on http://127\.0\.0\.1:([0-9]+)/metrics.*|\1|p' "$dir/server.log")
[ -n "$port" ] && [ -n "$mport" ] || fail "no ports"

"$python" "$dir/client.py" "$port" "Аня" &
pids+=($!)
# The nickname is logged as it is, not as escaped bytes.
wait_for "$dir/server.log" '^<6>.*login user 1 "Аня" from 127\.0\.0\.1:'
wait_for "$dir/notify.log" '^STATUS=1 users online, 1 connections$' 5

headers=$(curl -sf -D - -o "$dir/metrics.txt" "http://127.0.0.1:$mport/metrics") || fail "no scrape"
grep -qi '^content-type: text/plain; version=0.0.4' <<<"$headers" || fail "content type: $headers"
"$python" - "$dir/metrics.txt" <<'EOF' || fail "metrics"
import sys
from prometheus_client.parser import text_string_to_metric_families
families = {f.name: f for f in text_string_to_metric_families(open(sys.argv[1]).read())}
def value(name, **labels):
    for f in families.values():
        for s in f.samples:
            if s.name == name and s.labels == labels:
                return s.value
    raise KeyError((name, labels))
assert families["parvela_users_online"].type == "gauge"
assert families["parvela_logins"].type == "counter"
assert families["parvela_heartbeat_cpu_seconds"].type == "histogram"
assert value("parvela_users_online") == 1
assert value("parvela_logins_total") == 1
assert value("parvela_login_refusals_total", reason="banned") == 0
assert value("parvela_connections", family="ipv4", transport="plain") == 1
assert value("parvela_records_received_total") >= 2
assert value("parvela_heartbeats_total") >= 1
assert value("parvela_heartbeat_cpu_seconds_count") >= 1
assert value("parvela_cluster_enabled") == 0
print("metrics: %d families, users_online 1, logins 1" % len(families))
EOF
[ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$mport/other")" = 404 ] || fail "not 404"
[ "$(curl -s -o /dev/null -w '%{http_code}' -X POST "http://127.0.0.1:$mport/metrics")" = 405 ] ||
    fail "POST not refused"

# Reloads: one applied, one refused; the client stays.
sed -i 's/^motd = .*/motd = "second"/' "$dir/server.toml"
kill -HUP "$spid"
wait_for "$dir/server.log" '^<6>.*reload: done, 1 change applied'
grep -q '^<6>.*reload: motd "second" (was "first")' "$dir/server.log" || fail "no motd line"
echo 'rate = "fast"' >>"$dir/server.toml"
kill -HUP "$spid"
wait_for "$dir/server.log" '^<4>.*warning: reload refused, the running configuration stays whole: .*server\.toml line 4: rate: wants a whole number'
grep -A2 -E '^RELOADING=1' "$dir/notify.log" | grep -q '^READY=1' || fail "no READY=1 after RELOADING=1"
[ "$(grep -c '^RELOADING=1' "$dir/notify.log")" -eq 2 ] || fail "not two reloads told"
curl -sf "http://127.0.0.1:$mport/metrics" | grep -q '^parvela_reload_failures_total 1$' ||
    fail "the refused reload is not counted"
grep -q 'logout' "$dir/server.log" && fail "a reload dropped the user"

# The watchdog asked for 200 ms: a keep-alive at least every 100 ms.
sleep 0.5
keepalives=$(grep -c '^WATCHDOG=1$' "$dir/notify.log" || true)
[ "$keepalives" -ge 5 ] || fail "only $keepalives WATCHDOG=1 in about a second"

kill -TERM "$spid"
rc=0
wait "$spid" || rc=$?
[ "$rc" -eq 0 ] || fail "the server ended with $rc"
wait_for "$dir/notify.log" '^STOPPING=1'
grep -qE '^<6>.*stopping on signal 15' "$dir/server.log" || fail "no stop line"
# Every line carries a priority in journal mode.
if grep -vqE '^<[3467]>' "$dir/server.log"; then fail "a line without priority"; fi
echo "notifications: $(grep -c . "$dir/notify.log") (READY, STATUS, RELOADING, WATCHDOG x$keepalives, STOPPING)"
echo "server_service: ok"
