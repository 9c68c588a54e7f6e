#!/usr/bin/env bash
# At PARVELA_SCALE=2 in the stored 640 x 480 the menu bar is too wide for one row: its entries
# wrap into a second row, every one inside the window, and the window grows by that row so the
# drawing area keeps 640 x 480. Help and Announce on the second row open with real clicks. The
# modeless sheet stands below the bar and no larger than the room there; its far controls come
# into reach by scrolling, and its Cancel closes it. Wider (by the size grip under openbox), the
# bar takes one row again. The frame has no maximize: the Motif hints ask for none, and openbox,
# which reads only their resize bit, gets a window of fixed size, which it cannot maximize.
. "$(dirname "$0")/shell_lib.sh"
gui_under_xvfb "$@"
gui_setup "$1"

# inside WHAT LABEL W H: the item's logged rectangle (its last one) lies within W x H.
inside()
{
    local line
    line=$(grep -F -- "$1 $2 at " "$WORK/log" | tail -n 1)
    [ -n "$line" ] || fail "no position for $1 $2"
    read -r x0 y0 x1 y1 < <(sed -E 's/.* at ([0-9-]+),([0-9-]+) ([0-9-]+),([0-9-]+)$/\1 \2 \3 \4/' <<<"$line")
    [ "$x0" -ge 0 ] && [ "$y0" -ge 0 ] && [ "$x1" -le "$3" ] && [ "$y1" -le "$4" ]
}

settings_with "autologin = 0"
export PARVELA_SCALE=2
start parvela --operator-menu
wait_log '^window: menu bar [0-9]+ at width 640$'
find_window Parvela
wait_log '^phase: Running$' 20
wait_log '^menu bar Announce\(A\) at '
ROW=$(sed -nE 's/^window: drawing area .*, menu bar ([0-9]+)$/\1/p' "$WORK/log")
BAR=$(sed -nE 's/^window: menu bar ([0-9]+) at width 640$/\1/p' "$WORK/log")
motif=$(xprop -id "$WID" _MOTIF_WM_HINTS)
[ "${motif##*= }" = "0x3, 0x2e, 0x3e, 0x0, 0x0" ] || fail "Motif hints: $motif"
if [ "${PARVELA_GUI_WM:-}" = openbox ]; then
    wait_log '^window: the window manager offered maximize, the size is fixed for it$'
    actions=$(xprop -id "$WID" _NET_WM_ALLOWED_ACTIONS)
    echo "allowed: ${actions#*= }"
    grep -q _NET_WM_ACTION_MINIMIZE <<<"$actions" || fail "no minimize: $actions"
    grep -q _NET_WM_ACTION_MAXIMIZE <<<"$actions" && fail "maximize offered: $actions"
else
    wait_log '^window: no maximize box$'
fi
sleep 0.3
window_geometry
echo "menu bar of $BAR pixels (rows of $ROW) in a window of ${WW}x${WH}"
[ "$BAR" -eq $((2 * ROW)) ] || fail "the bar took $BAR pixels, rows are $ROW"
[ "${WW}x${WH}" = "640x$((480 + BAR))" ] || fail "window ${WW}x${WH}, bar $BAR"
for entry in "File(F)" "View(V)" "Incoming(I)" "Send(S)" "Help(H)" "Announce(A)"; do
    inside "menu bar" "$entry" "$WW" "$BAR" || fail "$entry lies outside the bar: $x0,$y0 $x1,$y1"
done
# The drawing area starts below the second row: its first pixels are the globe's black.
shot wrapped.png
is_black "$(brightest wrapped.png "20x4+300+$((BAR + 2))")" || fail "the bar reaches below $BAR"

click_item "menu bar" "Help(H)"
wait_log '^menu item Version\(V\) at '
click_item "menu item" "Version(V)"
wait_log '^version dialog: open$'
wait_log '^version button OK at '
click_item "version button" "OK"
wait_log '^version dialog: closed$'
mark=$(wc -l <"$WORK/log")
click_item "menu bar" "Announce(A)"
wait_since "$mark" '^message dialog [0-9]+: open$'

# The sheet below the bar, no larger than the room there: scrolled up and left its tabs are in
# sight, scrolled down and right the far field and Cancel (a first run's sheet opens scrolled
# to the city field, which has the keyboard).
click_item "menu bar" "File(F)"
wait_log '^menu item Config\(C\) at '
click_item "menu item" "Config(C)"
wait_log '^sheet button Cancel at '
sleep 0.3
window_geometry
xdotool mousemove $((WX + WW / 2)) $((WY + WH / 2))
# scroll BUTTON: ten wheel clicks, then ten with Shift (sideways), as a hand scrolls.
scroll()
{
    for i in $(seq 10); do xdotool click "$1"; sleep 0.05; done
    xdotool keydown shift
    for i in $(seq 10); do xdotool click "$1"; sleep 0.05; done
    xdotool keyup shift
    sleep 0.5
}
scroll 4
inside "sheet tab" "Miscellaneous" "$WW" "$WH" || fail "the tab lies at $x0,$y0 $x1,$y1"
[ "$y0" -ge "$BAR" ] || fail "the sheet covers the menu bar (tab at $y0)"
inside "sheet field" 1007 "$WW" "$WH" && inside "sheet button" Cancel "$WW" "$WH" &&
    fail "the whole sheet fits: nothing to scroll at this scale"
scroll 5
inside "sheet field" 1007 "$WW" "$WH" || fail "field 1007 out of reach: $x0,$y0 $x1,$y1"
inside "sheet button" Cancel "$WW" "$WH" || fail "Cancel out of reach: $x0,$y0 $x1,$y1"
click_item "sheet button" Cancel
wait_log '^sheet: closed, Cancel$'

# Wide enough, one row again, and the drawing area below it.
mark=$(wc -l <"$WORK/log")
xdotool windowmove --sync "$WID" 20 40
sleep 0.3
resize_window 1100 $((480 + BAR))
wait_since "$mark" "^window: menu bar $ROW at width 1100$"
wait_since "$mark" "^window: drawing area now 1100x$((480 + BAR - ROW))$"
kill -TERM "$PID"
wait_exit 10
echo "fit: ok"
