#!/usr/bin/env bash
# The first start as a newcomer meets it, with real X input and no settings file: the box asks
# for the coordinate, the sheet opens with the city field ready, "Tok" and Enter fill Tokyo's
# coordinate. Fetch in: the sheet steps aside into a small window in the lower right corner, the
# prompt shows on the globe, the globe stands still (the earth's spin and the camera's glide
# pause, their settings untouched), a click beside the globe says so on the status line, a click
# on it fills the coordinate. Fetch in again: one click on a city of the list takes it. After
# OK the globe turns again.
# Usage: sheet_first_run.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/sheet_lib.sh"
gui_under_xvfb "$@"
SHARE=$(cd "$2" && pwd)
gui_setup "$1"
cd "$SHARE"

start parvela
wait_log '^message box: Please input the latitude and longitude in which you live\.$' 30
dismiss_message_box
wait_log '^phase: Running$' 10
find_window Parvela
wait_log '^sheet field city at ' 10
sleep 0.5
area_top=$((WH - 480)) # the drawing area below the menu bar

# The keyboard is the city field's at once: no click needed before typing.
xdotool type --delay 60 "Tok"
wait_log '^sheet city Tokyo at ' 5
hold_key Return
wait_log '^sheet: city Tokyo$' 5
wait_log '^sheet field 1005: 139$' 5
wait_log '^sheet field 1003: 35$' 5
wait_log '^sheet field 1011: 1396[0-9]{5}$' 5
tokyo=$(field_value 1011)

yellow='r > 0.7 && g > 0.7 && b < 0.3'
# yellow_in NAME WxH+X+Y: the yellow pixels of a region of the drawing area, shot now.
yellow_in()
{
    shot "$WORK/$1.png"
    convert "$WORK/$1.png" -crop "$2" +repage "$WORK/$1-crop.png"
    count_pixels "$WORK/$1-crop.png" "$yellow"
}
prompt="200x14+100+$((area_top + 51))"
status_note="300x14+300+$((area_top + 11))" # the status line right of "status: not connect"
[ "$(yellow_in before "$prompt")" -lt 5 ] || fail "yellow text before Fetch in"

# Fetch in: the sheet steps aside, the prompt is in sight.
sheet_click "sheet button" "Fetch in"
wait_log '^sheet: fetch in, picker started$' 5
wait_log '^sheet button Back at ' 5
sleep 0.5
item_centre "sheet picking" "hint"
[ $((CX - WX)) -gt $((WW / 2)) ] && [ $((CY - WY)) -gt $((WH / 2)) ] ||
    fail "the picking sheet is not in the lower right corner ($((CX - WX)),$((CY - WY)))"
[ "$(yellow_in picking "$prompt")" -gt 30 ] || fail "the prompt is not in sight"

# The start camera (View > Reset ViewPoint; the menu takes the click, not the picker) puts the
# globe in the middle with space in the corners. Then nothing moves for four seconds, with the
# pointer resting in a corner off the globe, where the picker draws no line.
click_item "menu bar" "View(V)"
wait_log '^menu item Reset ViewPoint at ' 5
click_item "menu item" "Reset ViewPoint"
corner_x=$((WX + 6)) corner_y=$((WY + WH - 6))
nudge_to "$corner_x" "$corner_y"
still=$(most_changed still 4 "$((WW / 2))x$((WH - area_top - 120))+0+$((area_top + 80))")
[ "$still" -lt 20 ] || fail "the globe moves while the picker waits ($still pixels)"

# A click beside the globe: the picker keeps waiting and the status line says why nothing
# happened.
[ "$(yellow_in no_note "$status_note")" -lt 5 ] || fail "a status note before the click"
mark=$(wc -l <"$WORK/log")
press
wait_since "$mark" '^picker: the click at [0-9]+,[0-9]+ missed the earth$'
since "$mark" '^sheet: picked ' && fail "a click beside the globe picked"
sleep 0.3
[ "$(yellow_in note "$status_note")" -gt 30 ] || fail "the status line does not say it missed"

# A click on the middle of the globe fills the coordinate; the whole sheet returns.
nudge_to $((WX + WW / 2)) $((WY + area_top + 240))
press
wait_since "$mark" '^sheet: picked 1 at '
wait_since "$mark" '^sheet field 1011: -?[0-9]+$'
[ "$(field_value 1011)" != "$tokyo" ] || fail "the click left Tokyo's longitude"
sleep 0.3
[ "$(yellow_in after_pick "$status_note")" -lt 5 ] || fail "the status note outlived the picker"

# The city list works while Fetch in waits: one click on Tokyo takes it.
wait_log '^sheet button Fetch in at ' 5
sleep 0.3
mark=$(wc -l <"$WORK/log")
sheet_click "sheet button" "Fetch in"
wait_since "$mark" '^sheet: fetch in, picker started$'
wait_since "$mark" '^sheet city Tokyo at '
sleep 0.5
sheet_click "sheet city" "Tokyo"
wait_since "$mark" '^sheet: city Tokyo$'
wait_since "$mark" "^sheet field 1011: $tokyo\$"

# A nickname, OK: the globe turns again, and Rotate and AutoMove are as they were.
wait_log '^sheet field 1028 at ' 5
sleep 0.3
sheet_click "sheet field" "1028"
xdotool type --delay 40 "newcomer"
sleep 0.3
sheet_click "sheet button" "OK"
wait_log '^sheet: closed, OK$' 5
nudge_to "$corner_x" "$corner_y"
moving=$(most_changed after 10 "$((WW - 40))x$((WH - area_top - 100))+20+$((area_top + 80))" \
    until-moving)
[ "$moving" -gt 200 ] || fail "the globe does not turn again after picking ($moving pixels)"
kill -TERM "$PID"
wait_exit 10
[ "$(setting view_rotate)" = 1 ] || fail "Rotate is now $(setting view_rotate)"
[ "$(setting view_automove_viewpoint)" = 1 ] ||
    fail "AutoMove is now $(setting view_automove_viewpoint)"
[ "$(setting longitude1)" = 139 ] || fail "longitude1 is $(setting longitude1)"
echo "sheet first run: ok"
