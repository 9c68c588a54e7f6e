#!/usr/bin/env bash
# The demo script knows both of its ports: settings that name its TLS port get no note that
# they point elsewhere; and when the demo runs on another port than 40000 and the settings name
# no server, the client is started at the demo's port for the run, the settings file untouched.
# Usage: e2e_demo_ports.sh BUILD_DIR
. "$(dirname "$0")/e2e_lib.sh"
gui_under_xvfb "$@"
BUILD=$(cd "$1" && pwd)
DEMO=$(cd "$(dirname "$0")/../../scripts" && pwd)/run-demo.sh
e2e_setup "$BUILD/bin" "$BUILD/share"
export PARVELA_DEMO_LOG=$WORK/server.log PARVELA_DEMO_USERS=3
# Two ports the kernel gave out and took back: the demo's plain and TLS ports.
read -r PLAIN TLS < <(python3 -c 'import socket
a, b = socket.socket(), socket.socket()
a.bind(("127.0.0.1", 0)); b.bind(("127.0.0.1", 0))
print(a.getsockname()[1], b.getsockname()[1])')
export PARVELA_DEMO_PORT=$PLAIN PARVELA_DEMO_TLS_PORT=$TLS

# demo NAME: the demo script, its output in $WORK/NAME.out and .err, the client's log in log.
demo()
{
    : >"$WORK/log"
    "$DEMO" "$BUILD" >"$WORK/$1.out" 2>"$WORK/log" &
    PID=$!
    PIDS+=("$PID")
    wait_in "$WORK/$1.out" "on 127\.0\.0\.1:$PLAIN" 20
}

# After the README's TLS steps: the settings name the demo's TLS port.
settings_with 'host = "localhost"' "port = $TLS" "use_tls = 1" "autologin = 0"
demo tls
wait_log '^phase: Running$' 30
grep -q 'note:' "$WORK/log" && fail "the TLS port was called another server: $(grep note: "$WORK/log")"
kill -TERM "$PID"
wait_exit 10

# Settings that name no server (a home place and a nickname only): the demo's port for the run.
settings_with 'nickname = "visitor"' "longitude = 10000000" "latitude = 20000000" \
    "view_automove_viewpoint = 0"
demo other
wait_log "^saver options: .* server 127\\.0\\.0\\.1:$PLAIN\$" 10
wait_log '^Login OK$' 30
grep -q 'note:' "$WORK/log" && fail "a note: $(grep note: "$WORK/log")"
kill -TERM "$PID"
wait_exit 10
[ "$(setting port)" = 40000 ] || fail "the demo's port went into the settings: port $(setting port)"
[ "$(setting host)" = '"localhost"' ] || fail "host $(setting host) in the settings"
echo "e2e demo ports: ok"
