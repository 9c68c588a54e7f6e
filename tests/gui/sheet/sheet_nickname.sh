#!/usr/bin/env bash
# The nickname field takes at most 32 bytes, counted in bytes whatever is typed (never half a
# character), and says how many are left; a longer nickname from an old settings file is shown
# whole, and OK refuses it with a message box, as the sheet refuses an invalid coordinate: the
# setting keeps what it held, and the sheet opened again shortens it.
# Usage: sheet_nickname.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/sheet_lib.sh"
gui_under_xvfb "$@"
SHARE=$(cd "$2" && pwd)
gui_setup "$1"
cd "$SHARE"
# xdotool reads the typed text as UTF-8.
export LC_ALL=C.UTF-8

# A place chosen before (Paris), so that only the nickname can be refused.
settings_with "autologin = 0" "view_rotate = 0" "view_automove_viewpoint = 0" \
    "nickname = \"$(repeated 40 o)\"" "longitude = 2350000" "latitude = 48850000" \
    "longitude1 = 2" "longitude2 = 21" "longitude3 = 0" "latitude1 = 48" "latitude2 = 51" \
    "latitude3 = 0"
start parvela
wait_log '^phase: Running$' 30
find_window Parvela
accented_keyboard
wait_log '^menu bar File\(F\) at '
# wait_nth N PATTERN: waits up to 5 s for the Nth log line matching PATTERN.
wait_nth()
{
    local i
    for ((i = 0; i < 50; i++)); do
        [ "$(grep -cE -- "$2" "$WORK/log")" -ge "$1" ] && return 0
        sleep 0.1
    done
    fail "no log line $1 matching '$2'"
}

# open_sheet N: File > Config for the Nth time, its first page shown.
open_sheet()
{
    click_item "menu bar" "File(F)"
    wait_log '^menu item Config\(C\) at '
    click_item "menu item" "Config(C)"
    wait_nth "$1" '^sheet page created: Miscellaneous$'
    wait_log '^sheet field 1028 at '
    sleep 0.3
}
open_sheet 1
wait_log '^sheet label -8 bytes left at '

# typed_to TEXT BYTES: replaces the field's text with TEXT, typed, and waits until the field
# says that 32 - BYTES are left (a line logged after the typing began) and nothing else since.
typed_to()
{
    local mark i
    mark=$(wc -l <"$WORK/log")
    sheet_click "sheet field" "1028"
    select_all
    xdotool type --delay 25 "$1"
    for ((i = 0; i < 50; i++)); do
        since "$mark" "^sheet label $((32 - $2)) bytes left at " && break
        sleep 0.1
    done
    sleep 0.5
    local said
    said=$(tail -n +$((mark + 1)) "$WORK/log" | sed -n 's/^sheet label \(-*[0-9]*\) bytes left .*/\1/p')
    [ "$(tail -n 1 <<<"$said")" = $((32 - $2)) ] || fail "the field said" $said "bytes left"
}

# The old 40-byte nickname: OK says why not and keeps it.
sheet_click "sheet button" "OK"
wait_log '^message box: invalid nickname: at most 32 bytes$' 5
dismiss_message_box
wait_log '^sheet: closed, OK$' 5
open_sheet 2

# x and 80 é (161 bytes): the 16th é would cross the limit, so 31 bytes stay. (The label's
# line is logged only when it changes, and 1 left is new here; half an é would give 0 left.)
typed_to "x$(repeated 80 é)" 31
# Many more letters than fit: 32 of them taken.
typed_to "$(repeated 80 n)" 32
sheet_click "sheet button" "OK"
wait_nth 2 '^sheet: closed, OK$'
[ "$(grep -c '^message box:' "$WORK/log")" -eq 1 ] ||
    fail "another message box: $(grep '^message box:' "$WORK/log" | tail -n 1)"

click_item "menu bar" "File(F)"
wait_log '^menu item Exit\(X\) at '
click_item "menu item" "Exit(X)"
wait_exit 10
[ "$(setting nickname)" = "\"$(repeated 32 n)\"" ] || fail "nickname is $(setting nickname)"
echo "sheet nickname: ok"
