#!/usr/bin/env bash
# The window's place and size survive a run: moved and resized to 800 x 600 client pixels,
# left through File > Exit, the next start opens at the same place with the same size. Under a
# window manager (PARVELA_GUI_WM=openbox) the stored place is the frame's, so the window does
# not creep by the frame's size from one start to the next.
. "$(dirname "$0")/shell_lib.sh"
gui_under_xvfb "$@"
gui_setup "$1"

settings_with "autologin = 0"
start parvela
wait_log '^window: drawing area '
find_window Parvela
wait_log '^phase: Running$' 20
BAR=$(sed -nE 's/^window: .*menu bar ([0-9]+)$/\1/p' "$WORK/log")

xdotool windowmove --sync "$WID" 100 80
resize_window 800 $((600 + BAR))
wait_log '^window: drawing area now 800x600$'
# A pure move keeps the size: no second reset.
xdotool windowmove --sync "$WID" 110 90
sleep 0.5
[ "$(grep -c '^window: drawing area now' "$WORK/log")" -eq 1 ] || fail "a move reset the device"
window_geometry
frame_extents
X=$WX Y=$WY

click_item "menu bar" "File(F)"
wait_log '^menu item Exit\(X\) at '
click_item "menu item" "Exit(X)"
wait_exit 10
[ "$RC" -eq 0 ] || fail "exit status $RC"
[ "$(setting last_width)" = 800 ] || fail "last_width $(setting last_width)"
[ "$(setting last_height)" = 600 ] || fail "last_height $(setting last_height)"
[ "$(setting last_x)" = "$((X - FRAME_LEFT))" ] || fail "last_x $(setting last_x), window was at $X"
[ "$(setting last_y)" = "$((Y - FRAME_TOP))" ] || fail "last_y $(setting last_y), window was at $Y"

# Twice, so that a creep of a few pixels per start would show.
for run in 1 2; do
    start parvela
    wait_log '^window: drawing area '
    find_window Parvela
    wait_log '^phase: Running$' 20
    window_geometry
    [ "$WX,$WY" = "$X,$Y" ] || fail "start $run reopened at $WX,$WY, not $X,$Y"
    [ "${WW}x${WH}" = "800x$((600 + BAR))" ] || fail "reopened as ${WW}x${WH}"
    grep -q "^window: drawing area 800x600 at " "$WORK/log" || fail "drawing area not 800x600"
    [ $run = 2 ] && break
    kill -TERM "$PID"
    wait_exit 10
done
sleep 1
shot reopened.png
for corner in "20x20+0+$((BAR + 580))" "20x20+780+$((BAR + 580))"; do
    is_black "$(brightest reopened.png "$corner")" || fail "drawing area not black at $corner"
done
kill -TERM "$PID"
wait_exit 10
[ "$(setting last_width)" = 800 ] || fail "SIGTERM lost the geometry"

# SaverApplication runs the same window but leaves the stored geometry alone.
start parvela.scr /a
wait_log '^window: drawing area '
find_window Parvela
wait_log '^phase: Running$' 20
resize_window 700 $((500 + BAR))
wait_log '^window: drawing area now 700x500$'
click_item "menu bar" "File(F)"
wait_log '^menu item Exit\(X\) at '
click_item "menu item" "Exit(X)"
wait_exit 10
[ "$(setting last_width)x$(setting last_height)" = 800x600 ] || fail "/a stored its geometry"
echo "geometry: ok"
