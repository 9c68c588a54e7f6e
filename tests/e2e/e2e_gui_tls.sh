#!/usr/bin/env bash
# The program under Xvfb against parvela-server's TLS port, with real X input: the first contact
# shows the certificate question with the server's SHA-256 fingerprint; Accept pins it (in
# settings.toml at once) and logs in over TLS, the status line saying so; started again against
# the same address now serving another certificate, the client refuses it with the warning,
# keeps its pin and does not log in.
# Usage: e2e_gui_tls.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
. "$(dirname "$0")/../gui/sheet/sheet_lib.sh"
gui_under_xvfb "$@"
e2e_setup "$1" "$2"

tls_identity first
first_fp=$FINGERPRINT first_pin=$PIN
tls_identity second
second_fp=$FINGERPRINT
server_start 0 -- --tls-listen 127.0.0.1:0 --tls-cert "$WORK/first.crt" \
    --tls-key "$WORK/first.key"
server_tls_port
plain_port=$PORT

working_folder "$WORK/alpha"
PORT=$TLS_PORT settings_file "$XDG_CONFIG_HOME" alpha 2350000 48860000 "use_tls = 1" \
    "view_rotate = 0" "view_automove_viewpoint = 0"
cd "$WORK/alpha" || fail "no working folder"
start parvela
wait_log "^TLS: unknown certificate of 127\\.0\\.0\\.1:$TLS_PORT .*SHA-256 $first_fp\$" 30
wait_log '^dialog button Accept at ' 10
find_window 'Parvela -not connect- user:0 incoming:0'
sleep 0.3
shot "$WORK/question.png"
# The fingerprint is written in the window: light letters in the question.
read -r x0 y0 < <(grep '^dialog button Accept at ' "$WORK/log" | tail -n 1 |
    sed -E 's/.* at ([0-9]+),([0-9]+) .*/\1 \2/')
convert "$WORK/question.png" -crop "400x60+$x0+$((y0 - 90))" +repage "$WORK/fingerprint.png"
letters=$(count_pixels "$WORK/fingerprint.png" 'r > 0.8 && g > 0.8 && b > 0.8')
[ "$letters" -gt 200 ] || fail "the question shows no fingerprint ($letters light pixels)"
grep -q '^Login OK$' "$WORK/log" && fail "logged in before the answer"
grep -q "login user [0-9]* \"alpha\"" "$WORK/server.log" && fail "the server saw a login"

sheet_click "dialog button" "Accept"
wait_log "^TLS: certificate of 127\\.0\\.0\\.1:$TLS_PORT accepted, pinned $first_pin\$" 5
[ "$(setting tls_pin)" = "\"$first_pin\"" ] || fail "the pin is not in the settings file: $(setting tls_pin)"
wait_log '^Login OK$' 15
wait_log '^TLS: connected, TLSv1\.3 .*, certificate verified$' 1
wait_in "$WORK/server.log" 'login user [0-9]+ "alpha" from 127\.0\.0\.1:[0-9]+ at 2350000,48860000'
find_window 'Parvela -login- user:1 incoming:0'
# The status line (top left, yellow): longer now that it ends in ", TLS TLSv1.3".
sleep 0.5
shot "$WORK/logged-in.png"
yellow='r > 0.7 && g > 0.7 && b < 0.3'
convert "$WORK/logged-in.png" -crop "120x14+120+$((WH - 480 + 10))" +repage "$WORK/status.png"
[ "$(count_pixels "$WORK/status.png" "$yellow")" -gt 20 ] || fail "no TLS on the status line"
kill -TERM "$PID"
wait_exit 10

# The same address, another certificate: refused with the warning, the pin kept.
server_stop TERM
server_start "$plain_port" -- --tls-listen "127.0.0.1:$TLS_PORT" \
    --tls-cert "$WORK/second.crt" --tls-key "$WORK/second.key"
logins=$(count_in "$WORK/server.log" 'login user [0-9]+ "alpha"')
start parvela
wait_log '^message box: WARNING: the certificate of 127\.0\.0\.1:[0-9]+ has changed!' 30
grep -qF "Pinned SHA-256:  $first_fp" "$WORK/log" || fail "the warning does not show the pin"
grep -qF "Offered SHA-256: $second_fp" "$WORK/log" || fail "the warning does not show the new one"
dismiss_message_box
wait_log '^TLS: certificate changed: refused$' 5
sleep 0.5
grep -q '^dialog button Accept at ' "$WORK/log" && fail "a changed certificate was offered to accept"
[ "$(count_in "$WORK/log" '^TLS: to ')" -eq 1 ] || fail "the client tried again"
grep -q '^Login OK$' "$WORK/log" && fail "logged in with a changed certificate"
[ "$(count_in "$WORK/server.log" 'login user [0-9]+ "alpha"')" -eq "$logins" ] ||
    fail "the server saw a login"
kill -TERM "$PID"
wait_exit 10
[ "$(setting tls_pin)" = "\"$first_pin\"" ] || fail "the pin changed: $(setting tls_pin)"
server_stop TERM
echo "e2e gui tls: ok"
