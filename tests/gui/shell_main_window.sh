#!/usr/bin/env bash
# The main window: title, menu bar above a black drawing area of 640 x 480, "Now Loding..."
# while the textures load, the globe once running; SIGINT acts as the close box.
. "$(dirname "$0")/shell_lib.sh"
gui_under_xvfb "$@"
gui_setup "$1"
# No login request: with the coordinate unset it would stop the start in a message box.
settings_with "autologin = 0" "view_sunlight = 0" # the spinning earth: its day side would come and go

# Hold the Loading phase so that its frames can be seen.
PARVELA_HOLD_LOADING=4000 start parvela
wait_log '^window: drawing area '
find_window Parvela
wait_log '^window: drawing area 640x480 at .*, menu bar [0-9]+$'
BAR=$(sed -nE 's/^window: .*menu bar ([0-9]+)$/\1/p' "$WORK/log")
[ "$WW" -eq 640 ] || fail "window width $WW"
[ "$WH" -eq $((480 + BAR)) ] || fail "window height $WH, menu bar $BAR"

wait_log '^phase: Loading$'
# The loading text at (10, 10) of the drawing area; nothing else is drawn yet. The first frame
# may take a while on a loaded machine: look again for up to 3 s of the 4 s hold.
until_ms=$(($(date +%s%3N) + 3000))
while [ "$(date +%s%3N)" -lt "$until_ms" ]; do
    shot loading.png
    is_lit "$(brightest loading.png "100x16+10+$((BAR + 10))")" && break
    sleep 0.1
done
is_lit "$(brightest loading.png "100x16+10+$((BAR + 10))")" || fail "no loading text"
is_black "$(brightest loading.png "200x200+220+$((BAR + 140))")" || fail "drawing while loading"
grep -q '^phase: Running$' "$WORK/log" && fail "Running before the loader hold ended"

wait_log '^phase: Running$' 20
sleep 1
shot running.png
# The menu bar: a lit band across the whole width, with lit label text near its left end.
is_lit "$(brightest running.png "60x$BAR+0+0")" || fail "no menu labels"
bar_mean=$(mean running.png "640x$BAR+0+0")
awk -v v="$bar_mean" 'BEGIN { exit !(v > 0.05) }' || fail "menu bar is dark ($bar_mean)"
is_lit "$(brightest running.png "5x$BAR+630+0")" ||
    awk -v v="$(mean running.png "5x$BAR+630+0")" 'BEGIN { exit !(v > 0.05) }' ||
    fail "menu bar does not reach the right edge"
# The labels, as the adapter laid them out.
for label in 'File(F)' 'View(V)' 'Incoming(I)' 'Send(S)' 'Help(H)'; do
    grep -qF "menu bar $label at " "$WORK/log" || fail "no menu bar item $label"
done
# The drawing area: black around the globe, the globe lit in its middle.
for corner in "20x20+0+$((BAR + 460))" "20x20+620+$((BAR + 460))"; do
    is_black "$(brightest running.png "$corner")" || fail "drawing area not black at $corner"
done
is_lit "$(brightest running.png "20x20+310+$((BAR + 230))")" || fail "no globe"

frame_extents
kill -INT "$PID"
wait_exit 10
[ "$RC" -eq 0 ] || fail "exit status $RC"
[ "$(setting last_width)" = 640 ] || fail "last_width $(setting last_width)"
[ "$(setting last_height)" = 480 ] || fail "last_height $(setting last_height)"
# The frame's place (the window's own without a window manager).
[ "$(setting last_x)" = "$((WX - FRAME_LEFT))" ] || fail "last_x $(setting last_x), window at $WX"
[ "$(grep -c ' = ' "$SETTINGS")" -eq 48 ] || fail "not all 48 values written"
echo "main window: ok"
