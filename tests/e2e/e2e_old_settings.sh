#!/usr/bin/env bash
# A settings file from before TLS (the 31 values, no use_tls) that names its server by name
# keeps speaking the plain protocol to it, as it always did, instead of sending a TLS hello
# to a server that speaks only plain. (The machine's own host name stands for a server's name:
# it is not one of the loopback names the automatic choice keeps plain.)
# Usage: e2e_old_settings.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$1" "$2"
unset DISPLAY WAYLAND_DISPLAY
name=$(hostname)
case "$name" in localhost* | 127.*) echo "e2e old settings: skipped (host name $name)"; exit 0 ;; esac
getent hosts "$name" >/dev/null || { echo "e2e old settings: skipped ($name does not resolve)"; exit 0; }

# A plain-only server on every address of this machine, where the name leads.
"$BIN/parvela-server" --listen "0.0.0.0:0" --cities "$SHARE/cities.txt" --verbose \
    >"$WORK/server.out" 2>"$WORK/server.log" &
SERVER_PID=$!
PIDS+=("$SERVER_PID")
wait_in "$WORK/server.log" 'listening on 0\.0\.0\.0:[0-9]+' 10
PORT=$(sed -nE 's/.*listening on 0\.0\.0\.0:([0-9]+).*/\1/p' "$WORK/server.log" | head -n 1)

headless_start oldtimer 10000000 20000000
sed -i "s/^host = .*/host = \"$name\"/" "$WORK/oldtimer/config/parvela/settings.toml"
grep -q use_tls "$WORK/oldtimer/config/parvela/settings.toml" && fail "the file has use_tls"
wait_in "$WORK/oldtimer/log" '^Login OK$' 20
grep -q 'settings: no use_tls value (an older file): the plain protocol' "$WORK/oldtimer/log" ||
    fail "the older file was not taken as plain"
grep -qi 'does not offer TLS' "$WORK/oldtimer/log" && fail "a TLS hello went to the plain server"
headless_stop oldtimer
# The file now says so itself: the next start keeps the plain protocol without guessing.
grep -q '^use_tls = 0$' "$WORK/oldtimer/config/parvela/settings.toml" ||
    fail "use_tls not written as 0"
echo "e2e old settings: ok"
