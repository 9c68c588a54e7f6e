#!/usr/bin/env bash
# Unread messages are not lost by a slip on Exit: with texts waiting in the incoming queue,
# File > Exit asks first (the texts are in the day's log either way, and the question says
# so); Esc or Cancel keeps the program, Exit ends it.
# Usage: e2e_exit_unread.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
gui_under_xvfb "$@"
e2e_setup "$1" "$2"

cat >"$WORK/cities.txt" <<'EOF2'
Dubai=55270000,25200000
Karachi=67000000,24860000
EOF2
server_start 0 -- --demo-users 2 --demo-interval-scale 0.05 --cities "$WORK/cities.txt"
working_folder "$WORK/alpha"
settings_file "$XDG_CONFIG_HOME" alpha 58400000 23600000 "view_rotate = 0" \
    "view_automove_viewpoint = 0"
cd "$WORK/alpha"
start parvela
wait_log '^Login OK$' 30
wait_in "$WORK/server.log" "demo user [0-9]+ wrote to user $(user_id alpha) " 30
find_window 'Parvela -login- user:[0-9]+ incoming:[1-9][0-9]*'
wait_log '^menu bar File\(F\) at '

exit_item()
{
    click_item "menu bar" "File(F)"
    wait_log '^menu item Exit\(X\) at '
    click_item "menu item" "Exit(X)"
}

exit_item
wait_log '^exit: asks first$' 5
wait_log '^exit button Exit at ' 5
sleep 0.3
xdotool key Escape
wait_log '^exit: cancelled$' 5
sleep 0.5
kill -0 "$PID" 2>/dev/null || fail "Esc on the question ended the program"

exit_item
wait_count "$WORK/log" '^exit: asks first$' 2 5
sleep 0.3
click_item "exit button" "Exit"
wait_exit 10
[ "$RC" -eq 0 ] || fail "exit status $RC"
grep -q '^exit: confirmed$' "$WORK/log" || fail "not confirmed"
message_logs "$WORK/alpha" | grep -q ' from ' || fail "the texts are not in the day's log"
echo "e2e exit unread: ok"
