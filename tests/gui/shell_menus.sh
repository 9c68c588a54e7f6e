#!/usr/bin/env bash
# Menus with real clicks: Help > Version opens the dialog once, OK closes it; Help > Parvela
# Web Site starts xdg-open with the address; the accelerators toggle their settings.
. "$(dirname "$0")/shell_lib.sh"
gui_under_xvfb "$@"
gui_setup "$1"

# A stand-in browser that notes what it was asked to open.
mkdir -p "$WORK/fakebin"
cat >"$WORK/fakebin/xdg-open" <<FAKE
#!/bin/sh
printf '%s\n' "\$@" >"$WORK/opened"
FAKE
chmod +x "$WORK/fakebin/xdg-open"
export PATH=$WORK/fakebin:$PATH

settings_with "autologin = 0"
start parvela
wait_log '^window: drawing area '
find_window Parvela
wait_log '^phase: Running$' 20
wait_log '^menu bar Help\(H\) at '

click_item "menu bar" "Help(H)"
wait_log '^menu item Version\(V\) at '
click_item "menu item" "Version(V)"
wait_log '^version dialog: open$'
wait_log '^version button OK at '
sleep 0.5
shot version.png
item_centre "version button" "OK"
# The dialog's picture, a globe with green land, stands above its text and button.
px=$((CX - WX)) py=$((CY - WY))
green=$(convert version.png -crop "80x80+$((px - 40))+$((py - 100))" +repage -fx 'g-r' \
    -format '%[fx:maxima]' info:)
awk -v v="$green" 'BEGIN { exit !(v > 0.3) }' || fail "no picture above the OK button ($green)"

# A second Version command while it is open opens nothing more.
click_item "menu bar" "Help(H)"
click_item "menu item" "Version(V)"
[ "$(grep -c '^version dialog: open$' "$WORK/log")" -eq 1 ] || fail "Version opened twice"
click_item "version button" "OK"
wait_log '^version dialog: closed$'

click_item "menu bar" "Help(H)"
wait_log '^menu item Parvela Web Site at '
click_item "menu item" "Parvela Web Site"
for i in $(seq 50); do [ -s "$WORK/opened" ] && break; sleep 0.1; done
grep -qE '^(file://.*/manual/index\.html|[a-z]+://.+)$' "$WORK/opened" ||
    fail "xdg-open got '$(cat "$WORK/opened" 2>/dev/null)'"

# File > Config opens the modeless sheet inside the main window; Cancel closes it.
click_item "menu bar" "File(F)"
wait_log '^menu item Config\(C\) at '
click_item "menu item" "Config(C)"
wait_log '^sheet button Cancel at '
sleep 0.3
click_item "sheet button" "Cancel"
sleep 0.3
n=$(grep -c '^sheet button Cancel at ' "$WORK/log")
sleep 0.5
[ "$(grep -c '^sheet button Cancel at ' "$WORK/log")" -eq "$n" ] || fail "the sheet stayed open"

# Accelerators reach the window with the keyboard focus.
xdotool windowfocus --sync "$WID"
xdotool key ctrl+w
xdotool key Return
sleep 0.5

click_item "menu bar" "File(F)"
wait_log '^menu item Exit\(X\) at '
click_item "menu item" "Exit(X)"
wait_exit 10
[ "$(setting view_wireframe)" = 1 ] || fail "Ctrl+W did not toggle WireFrame"
[ "$(setting view_automove_viewpoint)" = 0 ] || fail "Enter did not toggle AutoMove"
echo "menus: ok"
