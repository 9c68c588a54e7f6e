#!/usr/bin/env bash
# A message's text field takes at most 128 bytes, counted in bytes whatever is typed: 200
# ASCII letters, a run of two-byte or three-byte characters (never half a character), and the
# dialog says how many bytes are left. A Send that cannot go out keeps the dialog open and
# says why in it: the announce dialog before the login, the send dialog to a user who has
# left since it opened. Esc closes the dialog in front, then the one behind it.
# Usage: shell_text_limit.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/../e2e/e2e_lib.sh"
. "$(dirname "$0")/sheet/sheet_lib.sh"
gui_under_xvfb "$@"
e2e_setup "$1" "$2"
# xdotool reads the typed text as UTF-8.
export LC_ALL=C.UTF-8

# With a still globe and a still camera the drawing area's point (320, 420) shows longitude 0,
# latitude -23.4558, where beta stands (as in e2e_gui_messaging).
pick_x=320 pick_y=420
server_start 0
headless_start beta -19 -23455845
wait_in "$WORK/beta/log" '^Login OK$' 15
beta=$(user_id beta)

# alpha logs in only when told to: the announce dialog first meets a client that is not.
textures_folder "$WORK/alpha" "$SHARE"
settings_file "$XDG_CONFIG_HOME" alpha 58400000 23600000 "view_rotate = 0" \
    "view_automove_viewpoint = 0"
sed -i 's/^autologin = 1$/autologin = 0/' "$XDG_CONFIG_HOME/parvela/settings.toml"
cd "$WORK/alpha"
start parvela --operator-menu
wait_log '^phase: Running$' 30
find_window Parvela
accented_keyboard

# open_dialog announce|send: opens the dialog (send: Send, then a click on beta's marker);
# KIND is its number, MARK the log's length before it.
open_dialog()
{
    MARK=$(wc -l <"$WORK/log")
    if [ "$1" = announce ]; then
        KIND=119
        click_item "menu bar" "Announce(A)"
    else
        KIND=117
        click_item "menu bar" "Send(S)"
        nudge_to $((WX + pick_x)) $((WY + WH - 480 + pick_y))
        press
    fi
    wait_since "$MARK" "^message dialog $KIND: open\$"
    # Its first frame only measures it; the next places its controls.
    wait_log '^dialog field text at '
    sleep 0.3
}

# fill TEXT BYTES: types TEXT into the text field, which then holds BYTES bytes (seen at the
# Send) and says that 128 - BYTES are left.
fill()
{
    sheet_click "dialog field" "text"
    xdotool type --delay 10 "$1"
    wait_since "$MARK" "^dialog label $((128 - $2)) bytes left at "
    sleep 0.3
}

# send_fails BYTES WHY: Send(S) finds BYTES bytes in the field and meets WHY (an extended
# pattern); the dialog stays open and shows it in red.
send_fails()
{
    local mark why=$2
    mark=$(wc -l <"$WORK/log")
    sheet_click "dialog button" "Send(S)"
    wait_since "$mark" "^message dialog $KIND: text of [0-9]+ bytes\$"
    since "$mark" "^message dialog $KIND: text of $1 bytes\$" ||
        fail "the field held $(tail -n +$((mark + 1)) "$WORK/log" | grep -m1 'text of')"
    wait_since "$mark" "^message dialog $KIND: send: $why\$"
    wait_since "$mark" "^dialog problem $why at "
    since "$mark" "^message dialog $KIND: closed\$" && fail "the dialog closed"
    sleep 0.3
    local x0 y0 x1 y1
    read -r x0 y0 x1 y1 < <(grep "^dialog problem " "$WORK/log" | tail -n 1 |
        sed -E 's/.* at ([0-9-]+),([0-9-]+) ([0-9-]+),([0-9-]+)$/\1 \2 \3 \4/')
    shot "$WORK/problem-$KIND.png"
    convert "$WORK/problem-$KIND.png" -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage \
        "$WORK/why-$KIND.png"
    [ "$(count_pixels "$WORK/why-$KIND.png" 'r > 0.8 && g < 0.6 && b < 0.6')" -gt 50 ] ||
        fail "no red reason in the dialog"
}

# Not logged in: 200 letters, 128 of them taken; the announcement cannot go out.
open_dialog announce
fill "$(repeated 200 x)" 128
send_fails 128 'Not sent: not logged in to the server\.'
xdotool key Escape
wait_since "$MARK" '^message dialog 119: closed$'

# Logged in, to beta: x and 100 é (201 bytes) leave 127, the 64th é no longer fitting whole;
# it goes out as the field shows it.
click_item "menu bar" "File(F)"
wait_log '^menu item Login\(L\) at '
click_item "menu item" "Login(L)"
wait_log '^Login OK$' 15
find_window 'Parvela -login- user:2 incoming:0'
open_dialog send
fill "x$(repeated 100 é)" 127
mark=$(wc -l <"$WORK/log")
sheet_click "dialog button" "Send(S)"
wait_since "$mark" '^message dialog 117: text of 127 bytes$'
wait_since "$mark" '^message dialog 117: send: sent$'
wait_since "$mark" '^message dialog 117: closed$'
sent="x$(repeated 63 é)"
wait_in "$WORK/server.log" "text from user $(user_id alpha) to user $beta \\(127 bytes\\)" 5
for ((i = 0; i < 50; i++)); do
    message_logs "$WORK/beta/work" | grep -qxF -- "$sent" && break
    sleep 0.1
done
message_logs "$WORK/beta/work" | grep -qxF -- "$sent" || fail "beta did not get the text whole"

# 50 € (150 bytes) leave 126; beta leaves before the Send, which then says so.
open_dialog send
fill "$(repeated 50 €)" 126
headless_stop beta
find_window 'Parvela -login- user:1 incoming:0'
send_fails 126 "Not sent: user $beta is not logged in\\."

# Announce opens in front of it: Esc closes that one, the next Esc the send dialog.
open_dialog announce
xdotool key Escape
wait_since "$MARK" '^message dialog 119: closed$'
sleep 0.5
since "$MARK" '^message dialog 117: closed$' && fail "Esc closed the dialog behind too"
xdotool key Escape
wait_since "$MARK" '^message dialog 117: closed$'

kill -TERM "$PID"
wait_exit 10
echo "text limit: ok"
