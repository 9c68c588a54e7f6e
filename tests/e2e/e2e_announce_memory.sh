#!/usr/bin/env bash
# The announce password does not stay in the program's memory once its dialog has closed:
# typed with real X input into the announce dialog (menu 102, --operator-menu), it is found in
# the process's memory while the dialog is open, and nowhere (neither as UTF-8 nor as ImGui's
# UTF-16) after Cancel, nor after a Send that went out to the real server.
# With "server" first, the same of the server, without a display: a core of parvela-server
# (gcore of the release build; a sanitizer build's core would be tens of GB) taken after a
# wrong guess and an Announce over TLS holds neither password, in the engine's buffers nor in
# the TLS library's, while the user who sent them is still logged in.
# Usage: e2e_announce_memory.sh [server] BIN_DIR SHARE_DIR MEMORY_SCAN
if [ "${1:-}" = server ]; then
    shift
    . "$(dirname "$0")/e2e_lib.sh"
    e2e_setup "$1" "$2"
    SCAN=$3
    unset DISPLAY WAYLAND_DISPLAY
    command -v gcore >/dev/null || { echo "skipped: no gcore (gdb)"; exit 77; }
    tls_identity server
    password="Rv8nQs$RANDOM$RANDOM" guess="Wy3kLd$RANDOM$RANDOM"
    (umask 077 && echo "$password" >"$WORK/announce.txt")
    server_start 0 -- --tls-listen 127.0.0.1:0 --tls-cert "$WORK/server.crt" \
        --tls-key "$WORK/server.key" --announce-password-file "$WORK/announce.txt"
    server_tls_port
    # Two users on the TLS port: VersionCheck and Login, then one sends a wrong guess and the
    # other the password; both stay connected until the core is taken. The records as the
    # client writes them.
    peer=$(
        cat <<'PEER'
import socket, ssl, struct, sys, time
port, ca, guess, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
def record(p): return struct.pack(">H", len(p)) + p
def text(t): return bytes([len(t)]) + t.encode()
def announce(pw, t): return record(struct.pack(">i", 100) + text(pw) + text(t) + b"\xff\x80\x00")
def user(nickname):
    tls = ssl.create_default_context(cafile=ca).wrap_socket(
        socket.create_connection(("127.0.0.1", port)), server_hostname="localhost")
    tls.sendall(record(struct.pack(">iiiii", 1, 10001, 0x1344a459, 1234, 1000)) +
                record(struct.pack(">i", 10) + text(nickname) + struct.pack(">ii", 1, 2) +
                       b"\xff\xff\xff"))
    return tls
# Each on a connection of its own, so that neither overwrites the other's buffers.
guesser, operator = user("memguess"), user("memprobe")
time.sleep(0.5)
guesser.sendall(announce(guess, "a guess"))
operator.sendall(announce(password, "maintenance at noon"))
print("sent", flush=True)
sys.stdin.read()
PEER
    )
    mkfifo "$WORK/hold"
    python3 -c "$peer" "$TLS_PORT" "$WORK/server.crt" "$guess" "$password" <"$WORK/hold" \
        >"$WORK/peer.log" 2>&1 &
    PIDS+=("$!")
    exec 4>"$WORK/hold"
    wait_in "$WORK/server.log" 'refused announce from user [0-9]+: wrong password' 10
    wait_in "$WORK/server.log" 'announce by user [0-9]+' 10
    sleep 0.3
    gcore -o "$WORK/core" "$SERVER_PID" >"$WORK/gcore.log" 2>&1 ||
        fail "gcore failed: $(tail -n 3 "$WORK/gcore.log")"
    core=$WORK/core.$SERVER_PID
    # What the core holds: the user's nickname (a positive control: the scan sees the heap)
    # and the two passwords, both encodings added up.
    in_core() { "$SCAN" --file "$core" "$1" | awk '{ print $2 + $4 }'; }
    nick=$(in_core memprobe) right=$(in_core "$password") wrong=$(in_core "$guess")
    echo "core of $(($(stat -c %s "$core") >> 20)) MB: nickname $nick, password $right, wrong guess $wrong"
    [ "$nick" -gt 0 ] || fail "the nickname is not in the core: the scan sees nothing"
    [ "$right" -eq 0 ] || fail "the password is in the server's core $right times"
    [ "$wrong" -eq 0 ] || fail "the wrong guess is in the server's core $wrong times"
    rm -f "$core"
    exec 4>&-
    echo "e2e announce memory (server): ok"
    exit 0
fi
. "$(dirname "$0")/e2e_lib.sh"
. "$(dirname "$0")/../gui/sheet/sheet_lib.sh"
gui_under_xvfb "$@"
e2e_setup "$1" "$2"
SCAN=$3

# found: how often the password stands in the client's memory, both encodings added up.
found()
{
    local counts
    counts=$("$SCAN" "$PID" "$password") || fail "cannot read the client's memory"
    awk '{ print $2 + $4 }' <<<"$counts"
}

open_announce()
{
    local n
    n=$(count_in "$WORK/log" '^message dialog 119: open$')
    click_item "menu bar" "Announce(A)"
    wait_count "$WORK/log" '^message dialog 119: open$' $((n + 1)) 5
    wait_log '^dialog button Cancel at '
    sleep 0.3
}

server_start 0
working_folder "$WORK/op"
settings_file "$XDG_CONFIG_HOME" operator 10000000 20000000 "view_automove_viewpoint = 0"
cd "$WORK/op"
start parvela --operator-menu
wait_log '^Login OK$' 30
find_window 'Parvela -login- user:[0-9]+ incoming:[0-9]+'
wait_log '^menu bar Announce\(A\) at '

# The password field has the keyboard when the dialog opens.
password="Qx7vTr$RANDOM$RANDOM"
open_announce
xdotool type --delay 40 "$password"
sleep 0.5
[ "$(found)" -gt 0 ] || fail "the typed password is not in memory at all: the scan sees nothing"
sheet_click "dialog button" "Cancel"
sleep 0.5
[ "$(found)" -eq 0 ] || fail "after Cancel the password is still in memory ($(found) times)"

password="Zk4mWp$RANDOM$RANDOM"
open_announce
xdotool type --delay 40 "$password"
sheet_click "dialog field" "text"
xdotool type --delay 40 "maintenance at noon"
sleep 0.3
sheet_click "dialog button" "Send(S)"
wait_log '^message dialog 119: send: sent$' 5
wait_in "$WORK/server.log" 'announce' 5
sleep 0.5
[ "$(found)" -eq 0 ] || fail "after Send the password is still in memory ($(found) times)"

kill -TERM "$PID"
wait_exit 10
echo "e2e announce memory: ok"
