#!/usr/bin/env bash
# The configuration sheet with real X input: File > Config opens it; Fetch in starts the picker
# once and the sheet steps aside; a click on the globe fills the coordinate fields; the host is
# typed on the Networking page; OK and the end of the run put the values into the settings file.
# Usage: sheet_fetch.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/sheet_lib.sh"
gui_under_xvfb "$@"
SHARE=$(cd "$2" && pwd)
gui_setup "$1"
cd "$SHARE"

# A still globe: what the click hits depends only on where it lands.
settings_with "autologin = 0" "view_rotate = 0" "view_automove_viewpoint = 0" 'nickname = "kept"'
start parvela
wait_log '^phase: Running$' 30
find_window Parvela
wait_log '^menu bar File\(F\) at '
click_item "menu bar" "File(F)"
wait_log '^menu item Config\(C\) at '
click_item "menu item" "Config(C)"
wait_log '^sheet button Fetch in at '
grep -q '^sheet page created: Miscellaneous$' "$WORK/log" || fail "the first page was not created"
sleep 0.3

# The prompt's place (x 0, y 50 of the drawing area, under the menu bar) holds no yellow yet.
yellow='r > 0.7 && g > 0.7 && b < 0.3'
prompt="300x14+0+$((WH - 480 + 51))"
shot $WORK/before.png
convert $WORK/before.png -crop "$prompt" +repage $WORK/prompt_before.png
[ "$(count_pixels $WORK/prompt_before.png "$yellow")" -lt 5 ] || fail "yellow text before Fetch in"

sheet_click "sheet button" "Fetch in"
wait_log '^sheet: fetch in, picker started$'
# The sheet steps aside into a small window in the lower right corner, with no Fetch in to
# press a second time, so one picker runs.
wait_log '^sheet button Back at '
sleep 0.3
item_centre "sheet button" "Back"
[ $((CX - WX)) -gt $((WW / 2)) ] && [ $((CY - WY)) -gt $((WH / 2)) ] ||
    fail "the picking sheet is not in the lower right corner ($((CX - WX)),$((CY - WY)))"
[ "$(grep -c '^sheet: fetch in, picker started$' "$WORK/log")" -eq 1 ] ||
    fail "Fetch in did not start exactly one picker"

# Onto the globe below the sheet: the picker asks for a click.
nudge_to $((WX + WW / 2)) $((WY + WH - 40))
shot $WORK/picking.png
convert $WORK/picking.png -crop "$prompt" +repage $WORK/prompt_picking.png
[ "$(count_pixels $WORK/prompt_picking.png "$yellow")" -gt 30 ] || fail "no picker prompt"
press
wait_log '^sheet: picked 1 at '
for id in 1005 1008 1009 1011 1003 1006 1007 1013; do
    wait_log "^sheet field $id: -?[0-9]+\$" 5
done

# The host, typed on the Networking page.
sheet_click "sheet tab" "Networking"
wait_log '^sheet page created: Networking$'
wait_log '^sheet field 1001 at '
sheet_click "sheet field" "1001"
select_all
xdotool type --delay 30 "127.0.0.1"
sleep 0.3
sheet_click "sheet button" "OK"
wait_log '^sheet: closed, OK$'
grep -q '^message box:' "$WORK/log" && fail "a validator complained: $(grep '^message box:' "$WORK/log")"

click_item "menu bar" "File(F)"
wait_log '^menu item Exit\(X\) at '
click_item "menu item" "Exit(X)"
wait_exit 10

# The file holds what the fields showed, and the fields agree with each other.
for pair in longitude1:1005 longitude2:1008 longitude3:1009 longitude:1011 \
    latitude1:1003 latitude2:1006 latitude3:1007 latitude:1013; do
    name=${pair%%:*} id=${pair#*:}
    [ "$(setting "$name")" = "$(field_value "$id")" ] ||
        fail "$name is '$(setting "$name")', the field showed '$(field_value "$id")'"
done
for axis in longitude:180 latitude:90; do
    name=${axis%%:*} limit=${axis#*:}
    awk -v m="$(setting "$name")" -v d="$(setting "${name}1")" -v mi="$(setting "${name}2")" \
        -v s="$(setting "${name}3")" -v limit="$limit" 'BEGIN {
            v = m / 1000000; a = v < 0 ? -v : v
            if (a > limit || d != int(v) || mi != int((a - int(a)) * 60)) exit 1
            f = (a - int(a)) * 60
            if (s < int((f - int(f)) * 60) - 1 || s > int((f - int(f)) * 60) + 1) exit 1
        }' || fail "$name fields disagree: $(setting "$name") $(setting "${name}1")" \
        "$(setting "${name}2") $(setting "${name}3")"
done
[ "$(setting host)" = '"127.0.0.1"' ] || fail "host is $(setting host)"
[ "$(setting nickname)" = '"kept"' ] || fail "nickname is $(setting nickname)"
echo "sheet fetch: ok ($(setting longitude), $(setting latitude))"
