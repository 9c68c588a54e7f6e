#!/usr/bin/env bash
# The announce password does not stay in the program's memory once its dialog has closed:
# typed with real X input into the announce dialog (menu 102, --operator-menu), it is found in
# the process's memory while the dialog is open, and nowhere (neither as UTF-8 nor as ImGui's
# UTF-16) after Cancel, nor after a Send that went out to the real server.
# Usage: e2e_announce_memory.sh BIN_DIR SHARE_DIR MEMORY_SCAN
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
