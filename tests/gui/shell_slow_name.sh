#!/usr/bin/env bash
# A name server that takes 5 s to answer does not stop the window: the client looks its
# server's name up aside and keeps drawing at its frame rate meanwhile (the main loop writes
# "fps: N" once a second), then logs in. The name resolves to
# ::1 and 127.0.0.1 and the server listens on both families ('*'), so the client comes in over
# IPv6, its first choice; a headless client does the same beside it. The name server and the
# resolv.conf naming it are the test's own, in a network and mount namespace of its own.
# Usage: shell_slow_name.sh BIN_DIR SHARE_DIR NAME_SERVER_DOUBLE
if [ -z "${PARVELA_NAME_NS:-}" ]; then
    if [ "$(id -u)" != 0 ] || ! unshare --net --mount true 2>/dev/null; then
        echo "SKIP: needs a network and mount namespace of its own (root)"
        exit 77
    fi
    export PARVELA_NAME_NS=1
    exec unshare --net --mount --propagation private "$0" "$@"
fi
. "$(dirname "$0")/../e2e/e2e_lib.sh"
if [ -z "${PARVELA_GUI_XVFB:-}" ]; then
    # Once, before the X server starts in this namespace. The bind mount ends with the
    # namespace; the file can go at once, the mount keeps what it read.
    ip link set lo up
    resolv=$(mktemp /tmp/parvela-resolv-XXXXXX)
    # A stub waits 5 s per try by default, as long as the answer takes: give it room.
    printf 'nameserver 127.0.0.1\noptions timeout:15 attempts:1\n' >"$resolv"
    mount --bind "$resolv" /etc/resolv.conf
    rm -f "$resolv"
fi
gui_under_xvfb "$@"
e2e_setup "$1" "$2"
name_server=$3
delay_ms=5000

"$name_server" 127.0.0.1 53 "slow.parvela.test=$delay_ms=127.0.0.1,::1" \
    >"$WORK/names.out" 2>"$WORK/names.log" &
PIDS+=("$!")
wait_in "$WORK/names.out" '^ready$' 5
SERVER_HOST='*' server_start 0
export HOST=slow.parvela.test
# The server talks plain, as the demo server on this machine does.
headless_start aside 10000000 20000000 "use_tls = 0"

textures_folder "$WORK/client" "$SHARE"
settings_file "$XDG_CONFIG_HOME" slowpoke 30000000 40000000 "use_tls = 0"
cd "$WORK/client"
start parvela
wait_log '^My= ' 30
asked=$(wc -l <"$WORK/log")
wait_log '^session: trying ' 15
wait_in "$WORK/server.log" 'login user [0-9]+ "slowpoke"' 10
answered=$(grep -n '^session: trying ' "$WORK/log" | head -n 1 | cut -d: -f1)
find_window "Parvela -.*"
wait_in "$WORK/aside/log" '^Login OK$' 15
[ "$(count_in "$WORK/server.log" 'connect from \[::1\]:')" -eq 2 ] ||
    fail "both clients should come in over IPv6: $(grep 'connect from' "$WORK/server.log")"
grep -q '^session: trying \[::1\]:' "$WORK/log" || fail "IPv6 was not tried first"

# The seconds that closed while the name was looked up, and the first ones after the login. A
# pass that waited for the name server would close fewer of them, one holding its frames.
sleep 3
fps() { sed -nE 's/^fps: ([0-9]+)$/\1/p'; }
read -r seconds least mean < <(sed -n "$((asked + 1)),${answered}p" "$WORK/log" | fps |
    awk 'BEGIN { least = 1e9 } { n++; f += $1; if ($1 < least) least = $1 }
         END { printf "%d %d %.1f\n", n, n ? least : 0, n ? f / n : 0 }')
read -r after < <(tail -n +$((answered + 1)) "$WORK/log" | fps | tail -n +2 | head -n 2 |
    awk '{ f += $1; n++ } END { printf "%.1f\n", n ? f / n : 0 }')
echo "frame rate while the name took ${delay_ms} ms: $seconds seconds closed, at least $least" \
    "frames in each, $mean on average ($after after the login)"
[ "$seconds" -ge $((delay_ms / 1000 - 1)) ] || fail "only $seconds seconds closed during the lookup"
[ "$least" -ge 20 ] || fail "a second with only $least frames during the lookup"
kill -TERM "$PID"
wait_exit 10
headless_stop aside
echo "shell slow name: ok"
