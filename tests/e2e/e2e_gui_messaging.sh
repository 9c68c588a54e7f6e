#!/usr/bin/env bash
# The program under Xvfb against the real parvela-server, with real X input: Send, a click on
# another user's marker, a typed text and Send(S) reach a headless client's message log; a
# demo user's text lands, "Incoming Message!" shows, Incoming opens the dialog with the text,
# and the typed reply reaches the server.
# Usage: e2e_gui_messaging.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
. "$(dirname "$0")/../gui/sheet/sheet_lib.sh"
gui_under_xvfb "$@"
e2e_setup "$1" "$2"

# With a still globe and a still camera the drawing area's point (320, 420) shows longitude 0,
# latitude -23.4558: the headless user beta stands there, so a click there picks him. The GUI
# user alpha stands far from it, near his three demo neighbours, so their texts land soon.
pick_x=320 pick_y=420
cat >"$WORK/cities.txt" <<'EOF'
Dubai=55270000,25200000
Karachi=67000000,24860000
Mumbai=72880000,19080000
EOF
server_start 0 -- --demo-users 3 --demo-interval-scale 0.05 --cities "$WORK/cities.txt"
headless_start beta -19 -23455845
wait_in "$WORK/beta/log" '^Login OK$' 15

gui_alpha_start
# Himself, beta and the three demo users.
for ((i = 0; i < 100; i++)); do
    [ "$(count_in "$WORK/log" '^Put new user on the earth$')" -ge 5 ] && break
    sleep 0.1
done
[ "$(count_in "$WORK/log" '^Put new user on the earth$')" -ge 5 ] || fail "not every user shown"
find_window 'Parvela -login- user:[0-9]+ incoming:[0-9]+'
alpha=$(user_id alpha) beta=$(user_id beta)

# Send, the click on beta's marker, the text, Send(S).
send_dialog_at "$pick_x" "$pick_y"
text="Hello beta, alpha here: $RANDOM"
xdotool type --delay 30 "$text"
sleep 0.3
shot "$WORK/send-dialog.png"
sheet_click "dialog button" "Send(S)"
wait_in "$WORK/server.log" "text from user $alpha to user $beta \\(${#text} bytes\\)" 5
for ((i = 0; i < 50; i++)); do
    message_logs "$WORK/beta/work" | grep -qxF -- "$text" && break
    sleep 0.1
done
message_logs "$WORK/beta/work" | grep -B1 -xF -- "$text" | grep -qE " from $alpha \(lo:58\.4" ||
    fail "beta did not log the text from alpha: $(message_logs "$WORK/beta/work")"

# A demo user writes to alpha (they write to a real user every 1 to 2 s, to alpha or beta);
# its flight lands and the prompt shows.
wait_in "$WORK/server.log" "demo user [0-9]+ wrote to user $alpha " 30
find_window 'Parvela -login- user:[0-9]+ incoming:[1-9][0-9]*'
sleep 0.5
shot "$WORK/incoming.png"
yellow='r > 0.7 && g > 0.7 && b < 0.3'
prompt="300x14+0+$((WH - 480 + 71))"
convert "$WORK/incoming.png" -crop "$prompt" +repage "$WORK/prompt.png"
[ "$(count_pixels "$WORK/prompt.png" "$yellow")" -gt 30 ] || fail "no \"Incoming Message!\""
first=$(sed -n "s/.*demo user \([0-9]*\) wrote to user $alpha .*/\1/p" "$WORK/server.log" |
    head -n 1)
message_logs "$WORK/alpha" | grep -A1 -E "^[0-9/]+ [0-9:]+ from $first " |
    grep -qE '^(Hello from|Greetings from|.* says hi)' || fail "alpha did not log the demo text"
# Whoever wrote to alpha so far may be the one whose flight landed first.
senders=" $(sed -n "s/.*demo user \([0-9]*\) wrote to user $alpha .*/\1/p" "$WORK/server.log" |
    tr '\n' ' ')"

# Incoming opens the oldest message in the dialog (its Send(S) sits lower than the send
# dialog's, under the received text); the reply goes back to its sender.
open_incoming || fail "no incoming dialog"
sleep 0.3
shot "$WORK/incoming-dialog.png"
# The received text: light letters in the box above the reply field (two 72-pixel boxes up
# from the buttons).
read -r x0 y0 < <(grep '^dialog button Send(S) at ' "$WORK/log" | tail -n 1 |
    sed -E 's/.* at ([0-9]+),([0-9]+) .*/\1 \2/')
convert "$WORK/incoming-dialog.png" -crop "300x60+$((x0 + 4))+$((y0 - 146))" +repage \
    "$WORK/received.png"
letters=$(count_pixels "$WORK/received.png" 'r > 0.8 && g > 0.8 && b > 0.8')
[ "$letters" -gt 100 ] || fail "the incoming dialog shows no text ($letters light pixels)"
reply="Thanks from alpha: $RANDOM"
xdotool type --delay 30 "$reply"
sleep 0.3
sheet_click "dialog button" "Send(S)"
wait_in "$WORK/server.log" "text from user $alpha to user [0-9]+ \\(${#reply} bytes\\)" 5
to=$(sed -n "s/.*text from user $alpha to user \([0-9]*\) (${#reply} bytes).*/\1/p" \
    "$WORK/server.log" | tail -n 1)
[[ "$senders" == *" $to "* ]] || fail "the reply went to user $to, not to a writer ($senders)"
grep -q '^message dialog 118: send: sent$' "$WORK/log" || fail "the reply did not come from the incoming dialog"

kill -TERM "$PID"
wait_exit 10
headless_stop beta
echo "e2e gui messaging: ok"
