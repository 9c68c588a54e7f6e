#!/usr/bin/env bash
# A nickname the sheet refuses (too long from an old settings file, or empty) says why at OK,
# and what the user chose on the other fields is kept: the coordinate just fetched reaches
# the settings. A login with the long nickname names it on the status line, not the server.
# Usage: e2e_sheet_nickname.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
. "$(dirname "$0")/../gui/sheet/sheet_lib.sh"
gui_under_xvfb "$@"
e2e_setup "$1" "$2"
working_folder "$WORK/client"
cd "$WORK/client"
server_start 0

LONG=$(repeated 40 o)
settings_with "autologin = 0" "view_rotate = 0" "view_automove_viewpoint = 0" \
    "nickname = \"$LONG\"" 'host = "127.0.0.1"' "port = $PORT"
start parvela
wait_log '^phase: Running$' 30
find_window Parvela
wait_log '^menu bar File\(F\) at '

# open_sheet N: File > Config for the Nth time, its first page shown.
open_sheet()
{
    local mark
    mark=$(wc -l <"$WORK/log")
    click_item "menu bar" "File(F)"
    wait_log '^menu item Config\(C\) at '
    click_item "menu item" "Config(C)"
    wait_since "$mark" '^sheet page created: Miscellaneous$'
    wait_log '^sheet button Fetch in at '
    sleep 0.3
}

# The home place fetched from the globe below the sheet, the old nickname left as it is.
open_sheet
sheet_click "sheet button" "Fetch in"
wait_log '^sheet: fetch in, picker started$'
nudge_to $((WX + WW / 2)) $((WY + WH - 40))
press
wait_log '^sheet: picked 1 at '
wait_log '^sheet field 1011: -?[0-9]+$' 5
picked=$(field_value 1011)
sheet_click "sheet button" "OK"
wait_log '^message box: invalid nickname: at most 32 bytes$' 5
dismiss_message_box
wait_log '^sheet: closed, OK$' 5
grep -q '^message box: invalid coordinate$' "$WORK/log" && fail "the fetched coordinate was refused"

# The login cannot carry the nickname: the status line says so, and nothing blames the server.
mark=$(wc -l <"$WORK/log")
click_item "menu bar" "File(F)"
wait_log '^menu item Login\(L\) at '
click_item "menu item" "Login(L)"
wait_since "$mark" '^session: nickname over 32 bytes: no login sent; shorten it in Config$'
# (That the login's time-out and the server's giving up keep it is shown by the session's unit
# tests, on their clock.)
grep -q "login user [0-9]* \"$LONG\"" "$WORK/server.log" && fail "the long nickname logged in"

# An emptied nickname: refused with its reason, the old one kept.
open_sheet
sheet_click "sheet field" "1028"
select_all
xdotool keydown BackSpace
sleep 0.15
xdotool keyup BackSpace
sleep 0.5
mark=$(wc -l <"$WORK/log")
sheet_click "sheet button" "OK"
wait_since "$mark" '^message box: invalid nickname: it is empty$'
dismiss_message_box
wait_since "$mark" '^sheet: closed, OK$'

click_item "menu bar" "File(F)"
wait_log '^menu item Exit\(X\) at '
click_item "menu item" "Exit(X)"
wait_exit 10
[ "$(setting longitude)" = "$picked" ] || fail "longitude is $(setting longitude), the picker gave $picked"
[ "$(setting longitude)" != -9999 ] || fail "the fetched coordinate was dropped"
[ "$(setting nickname)" = "\"$LONG\"" ] || fail "nickname is $(setting nickname)"
echo "e2e sheet nickname: ok"
