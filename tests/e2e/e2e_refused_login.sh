#!/usr/bin/env bash
# A login the real server refuses (latitude 200 degrees) is not retried for ever behind
# "attempt login": the client shows why in a message box and on the status line, and makes
# no further attempt.
# Usage: e2e_refused_login.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
gui_under_xvfb "$@"
e2e_setup "$1" "$2"

server_start 0
working_folder "$WORK/far"
settings_file "$XDG_CONFIG_HOME" faraway 10000000 200000000 "view_automove_viewpoint = 0"
cd "$WORK/far"
start parvela
wait_log '^Login fail$' 30
wait_log '^message box: login refused: position$' 5
# The box holds the loop until it is answered; then the title shows the session's end.
dismiss_message_box
find_window 'Parvela -not connect- user:0 incoming:0'
grep -q '^session: login refused: position$' "$WORK/log" || fail "no reason kept for the status line"
# The status line says it (yellow letters in its row, 0,10 of the drawing area).
sleep 0.5
area_shot status
convert "$WORK/status.png" -crop "400x16+0+10" +repage "$WORK/status-line.png"
yellow=$(convert "$WORK/status-line.png" -fx '(r > 0.7 && g > 0.7 && b < 0.3) ? 1 : 0' \
    -format '%[fx:round(mean*w*h)]' info:)
[ "$yellow" -gt 100 ] || fail "no status line ($yellow yellow pixels)"
# No attempt after the refusal: the session would retry within about 6 s.
sleep 8
[ "$(count_in "$WORK/server.log" 'connect from ')" -eq 1 ] ||
    fail "the client tried again: $(grep 'connect from ' "$WORK/server.log")"
kill -TERM "$PID"
wait_exit 10
echo "e2e refused login: ok"
