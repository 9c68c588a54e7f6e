#!/usr/bin/env bash
# Input that the menu bar, an open menu or a dialog took never reaches the globe: quick clicks
# (the pointer moved and pressed within one pass) on Send, View > Reset ViewPoint over the
# drawing area and the Version dialog's OK give the scene no click, press or release, while
# clicks on the bare globe do.
. "$(dirname "$0")/shell_lib.sh"
gui_under_xvfb "$@"
gui_setup "$1"

clicks() { grep -c '^input: .* click at ' "$WORK/log" || true; }

# quick_click WHAT LABEL [BUTTON]: move and click in one go, as a hurried hand does.
quick_click()
{
    item_centre "$1" "$2"
    xdotool mousemove --sync "$CX" "$CY" click "${3:-1}"
    sleep 0.4
}

settings_with "autologin = 0" "view_automove_viewpoint = 0"
start parvela
wait_log '^window: drawing area '
find_window Parvela
wait_log '^phase: Running$' 20
wait_log '^menu bar View\(V\) at '
BAR=$(sed -nE 's/^window: .*menu bar ([0-9]+)$/\1/p' "$WORK/log")

xdotool mousemove --sync $((WX + 320)) $((WY + BAR + 400)) click 1
sleep 0.4
[ "$(clicks)" -eq 1 ] || fail "a click on the globe did not reach the scene"

quick_click "menu bar" "Send(S)"
for _ in 1 2; do
    quick_click "menu bar" "View(V)"
    wait_log '^menu item Reset ViewPoint at '
    quick_click "menu item" "Reset ViewPoint"
done
quick_click "menu bar" "Help(H)"
wait_log '^menu item Version\(V\) at '
quick_click "menu item" "Version(V)"
wait_log '^version button OK at '
quick_click "version button" "OK"
wait_log '^version dialog: closed$'
[ "$(clicks)" -eq 1 ] || fail "a click the UI took reached the scene: $(grep '^input: ' "$WORK/log")"

# The send request still waits for its addressee; a right click on the globe gives up.
xdotool mousemove --sync $((WX + 300)) $((WY + BAR + 420)) click 3
sleep 0.4
[ "$(grep -c '^input: right click at ' "$WORK/log")" -eq 1 ] || fail "no right click"
kill -TERM "$PID"
wait_exit 10
echo "ui input: ok"
