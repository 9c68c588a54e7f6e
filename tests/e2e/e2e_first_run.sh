#!/usr/bin/env bash
# run.sh's demo (scripts/run-demo.sh) under Xvfb with real X input, as a new user meets it:
# the demo server starts, the client asks for the home coordinate and opens the sheet, Fetch in
# and a click on the globe fill it, a nickname is typed, OK, then File > Login logs in (plain, to
# localhost) among the demo users, beside the demo's TLS port; Exit ends the client and the
# server with it. Before that: a taken port stops the demo with a clear message and leaves the
# settings alone.
# Usage: e2e_first_run.sh BUILD_DIR
. "$(dirname "$0")/e2e_lib.sh"
. "$(dirname "$0")/../gui/sheet/sheet_lib.sh"
gui_under_xvfb "$@"
BUILD=$(cd "$1" && pwd)
DEMO=$(cd "$(dirname "$0")/../../scripts" && pwd)/run-demo.sh
e2e_setup "$BUILD/bin" "$BUILD/share"
export PARVELA_DEMO_LOG=$WORK/server.log PARVELA_DEMO_USERS=5
# The demo's TLS port on any free port (the default, the plain one + 1, may be taken here); its
# certificate is made once in this test's folder.
export PARVELA_DEMO_TLS_PORT=0

# A taken port: a server of ours holds it. The demo says so and ends before any client starts;
# settings that name another server are only mentioned.
server_start 0
settings_with 'host = "parvela.example.org"' "port = 40000"
cp "$SETTINGS" "$WORK/settings.before"
rc=0
PARVELA_DEMO_PORT=$PORT PARVELA_DEMO_LOG=$WORK/taken.log "$DEMO" "$BUILD" \
    >"$WORK/taken.out" 2>"$WORK/taken.err" || rc=$?
[ "$rc" -ne 0 ] || fail "the demo ran on a taken port"
grep -q "port $PORT is taken" "$WORK/taken.err" || fail "no clear message: $(cat "$WORK/taken.err")"
grep -q 'points the client at parvela.example.org:40000' "$WORK/taken.err" ||
    fail "no note on the settings: $(cat "$WORK/taken.err")"
grep -q '^run mode:' "$WORK/taken.err" && fail "a client started"
cmp -s "$SETTINGS" "$WORK/settings.before" || fail "the demo changed the settings"
server_stop TERM

# The first run: nothing set but the port of this test's demo server (its default 40000 may be
# in use on a test machine) and a still camera, so the click lands on the globe.
settings_with "port = $PORT" "view_automove_viewpoint = 0"
: >"$WORK/log"
PARVELA_DEMO_PORT=$PORT "$DEMO" "$BUILD" >"$WORK/out" 2>"$WORK/log" &
PID=$!
PIDS+=("$PID")
wait_log '^message box: Please input the latitude and longitude in which you live\.$' 30
grep -q "parvela-server with 5 demo users on 127.0.0.1:$PORT" "$WORK/out" || fail "no server line"
# The box stops the start until its OK.
grep -q '^phase: Running$' "$WORK/log" && fail "the start went on under the message box"
dismiss_message_box
wait_log '^phase: Running$' 10

# The sheet, opened by the login request: Fetch in, a click on the globe, a nickname, OK.
wait_log '^sheet button Fetch in at ' 10
find_window Parvela
# Without a window manager nobody gives the focus back to the main window once the box is
# gone; the globe takes clicks only from the window in front.
xdotool windowfocus --sync "$WID"
sheet_click "sheet button" "Fetch in"
wait_log '^sheet: fetch in, picker started$' 5
nudge_to $((WX + WW / 2)) $((WY + WH - 40))
press
wait_log '^sheet: picked 1 at ' 5
wait_log '^sheet field 1028 at ' 5
sheet_click "sheet field" "1028"
xdotool type --delay 30 "newcomer"
sleep 0.3
sheet_click "sheet button" "OK"
wait_log '^sheet: closed, OK$' 5
lon=$(field_value 1011) lat=$(field_value 1013)

# Login, among the demo users.
click_item "menu bar" "File(F)"
wait_log '^menu item Login\(L\) at ' 5
click_item "menu item" "Login(L)"
wait_log '^Login OK$' 15
wait_in "$WORK/server.log" "login user [0-9]+ \"newcomer\" from 127\\.0\\.0\\.1:[0-9]+ at $lon,$lat" 5
find_window 'Parvela -login- user:6 incoming:[0-9]+'
# The demo server listens for TLS too, with the certificate the demo made; the client's default
# for localhost stays plain.
grep -q 'listening for TLS on 127\.0\.0\.1:[0-9]*' "$WORK/server.log" || fail "no TLS port"
grep -qE '^run-demo: TLS on 127\.0\.0\.1:[0-9]+, certificate SHA-256 ([0-9A-F]{2}:){31}[0-9A-F]{2}$' \
    "$WORK/out" || fail "no TLS line: $(cat "$WORK/out")"
[ -s "$BUILD/demo-tls/cert.pem" ] && [ -s "$BUILD/demo-tls/key.pem" ] || fail "no demo certificate"
grep -q '^TLS: ' "$WORK/log" && fail "the demo client used TLS to localhost"

# Exit ends the client, and the demo stops its server.
click_item "menu bar" "File(F)"
wait_log '^menu item Exit\(X\) at ' 5
click_item "menu item" "Exit(X)"
wait_exit 15
[ "$RC" -eq 0 ] || fail "the demo ended with status $RC"
wait_in "$WORK/server.log" 'stopping on signal 15' 5
[ "$(setting nickname)" = '"newcomer"' ] || fail "nickname $(setting nickname)"
[ "$(setting longitude)" = "$lon" ] || fail "longitude $(setting longitude), the sheet had $lon"
echo "e2e first run: ok ($lon, $lat)"
