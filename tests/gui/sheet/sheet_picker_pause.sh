#!/usr/bin/env bash
# While the coordinate picker waits for its click the camera's glide (AutoMove ViewPoint)
# pauses, so that the place clicked is the place meant; it glides again once the picker ends.
# Usage: sheet_picker_pause.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/sheet_lib.sh"
gui_under_xvfb "$@"
SHARE=$(cd "$2" && pwd)
gui_setup "$1"
cd "$SHARE"

# The earth's own spin is off: only the camera's glide moves the picture.
# Sunlight is off so that no night side darkens the patch the click looks for. The window is
# large beside the sheet: at the glide's farthest the globe is still taller than the sheet, so
# some of it shows beside the sheet wherever the glide stops.
settings_with "autologin = 0" "view_rotate = 0" "view_automove_viewpoint = 1" "view_verbose = 0" \
    "view_sunlight = 0" "last_width = 1100" "last_height = 900"
start parvela
wait_log '^phase: Running$' 30
find_window Parvela
wait_log '^menu bar File\(F\) at '

# moved NAME SECONDS: the most pixels of the window below the menu bar that changed from one
# second to the next within SECONDS (the glide moves, rests about as long, and moves again).
moved()
{
    most_changed "$1" "$2" "$((WW - 40))x$((WH - 60))+20+40" "${3:-}"
}

[ "$(moved gliding 14 until-moving)" -gt 200 ] || fail "the camera does not glide to begin with"
click_item "menu bar" "File(F)"
wait_log '^menu item Config\(C\) at '
click_item "menu item" "Config(C)"
wait_log '^sheet button Fetch in at '
sleep 0.3
sheet_click "sheet button" "Fetch in"
wait_log '^sheet: fetch in, picker started$'
wait_log '^sheet button Back at '
# The pointer rests above the band, so the picker's line stays where it is.
xdotool mousemove $((WX + 10)) $((WY + WH - 200))
sleep 0.5
still=$(moved picking 12 all)
[ "$still" -lt 20 ] || fail "the camera glides while the picker waits ($still pixels)"
# A right click on the globe ends the picker; the glide goes on. Where the globe stands beside
# the sheet depends on where the glide stopped: the lowest lit patch outside the sheet (a patch,
# not a pixel, so that a star does not count).
# While the picker waits the sheet stands aside as a small window in the lower right corner;
# it takes the clicks on itself, so the spot lies outside it (its rectangle from the reported
# places of its hint and its Back button, with a margin; it reaches the window's right edge).
edge() { grep -F -- "$1 at " "$WORK/log" | tail -n 1 | sed -E "s/.* at ([0-9-]+),([0-9-]+) ([0-9-]+),([0-9-]+)$/$2/"; }
sheet_left=$(($(edge "sheet picking hint" '\1') - 15))
sheet_right=$WW
sheet_top=$(($(edge "sheet picking hint" '\2') - 45)) # its title bar above the hint
sheet_bottom=$WH
outside_sheet()
{
    [ "$2" -gt "$sheet_bottom" ] || [ "$2" -lt "$sheet_top" ] || [ "$1" -lt "$sheet_left" ] ||
        [ "$1" -gt "$sheet_right" ]
}
shot "$WORK/stopped.png"
# One pass over the picture in 20-pixel patches (the mean of their channels), the lowest first.
spot=$(convert "$WORK/stopped.png" -filter box -resize "$((WW / 20))x$((WH / 20))!" -depth 8 txt:- |
    sed -nE 's/^([0-9]+),([0-9]+): *\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3 \4 \5/p' |
    awk '{ print $1 * 20 + 10, $2 * 20 + 10, ($3 + $4 + $5) / 3 / 255 }' | sort -k2,2nr |
    while read -r x y v; do
        [ "$y" -gt 100 ] && [ "$y" -lt $((WH - 10)) ] || continue # below the prompt
        outside_sheet "$x" "$y" || continue
        awk -v v="$v" 'BEGIN { exit !(v > 0.15) }' && echo "$x $y" && break
    done || true)
[ -n "$spot" ] || fail "no globe beside the sheet"
read -r x y <<<"$spot"
nudge_to $((WX + x)) $((WY + y))
xdotool click 3
wait_log '^sheet: picked 0 at '
sleep 0.3
[ "$(moved after 14 until-moving)" -gt 200 ] || fail "the camera does not glide again after the picker"
kill -TERM "$PID"
wait_exit 10
echo "picker pause: ok"
