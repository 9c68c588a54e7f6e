#!/usr/bin/env bash
# A message's text field takes at most 128 bytes however much is typed, and a Send that cannot
# go out (no connection) keeps the dialog open and says why. The announce dialog (menu 102)
# has the same text field as the send and incoming dialogs and needs no marker.
. "$(dirname "$0")/shell_lib.sh"
gui_under_xvfb "$@"
gui_setup "$1"
. "$(dirname "$0")/sheet/sheet_lib.sh"

settings_with "autologin = 0"
start parvela --operator-menu
wait_log '^window: drawing area '
find_window Parvela
wait_log '^phase: Running$' 20
wait_log '^menu bar Announce\(A\) at '
click_item "menu bar" "Announce(A)"
wait_log '^message dialog 119: open$' 5
wait_log '^dialog field text at ' 5
sleep 0.3
sheet_click "dialog field" "text"
xdotool type --delay 15 "$(printf 'x%.0s' $(seq 200))"
sleep 0.5
sheet_click "dialog button" "Send(S)"
wait_log '^message dialog 119: text of [0-9]+ bytes$' 5
grep -qx 'message dialog 119: text of 128 bytes' "$WORK/log" ||
    fail "the field took $(sed -n 's/^message dialog 119: text of \([0-9]*\) bytes$/\1/p' "$WORK/log")"
wait_log '^message dialog 119: send: Not sent: not logged in to the server\.$' 5
# Still open: Cancel is there to close it.
sleep 0.3
sheet_click "dialog button" "Cancel"
sleep 0.5
n=$(grep -c '^message dialog 119: send' "$WORK/log")
[ "$n" -eq 1 ] || fail "sent $n times"
kill -TERM "$PID"
wait_exit 10
echo "text limit: ok"
