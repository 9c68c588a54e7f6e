#!/usr/bin/env bash
# What a user expects besides the description: Help > Keys lists the keys and Esc closes it;
# the Alt mnemonics of the labels open their menus and the letter runs the item; Help > Parvela
# Web Site without any opener says where the manual is; in the sheet a typed city fills the
# coordinate (also while Fetch in waits for its click, which it then stops), the place shows with N/S/E/W, and Esc closes the sheet; Alt+F X exits; SIGTERM
# ends the program while a message box is up.
. "$(dirname "$0")/shell_lib.sh"
gui_under_xvfb "$@"
gui_setup "$1"

settings_with "autologin = 0" "view_automove_viewpoint = 0"
ln -s "$BIN/../share/cities.txt" "$WORK/cities.txt"
# No xdg-open anywhere on the program's PATH.
mkdir -p "$WORK/nobin"
PATH=$WORK/nobin start parvela
wait_log '^window: drawing area '
find_window Parvela
wait_log '^phase: Running$' 20
wait_log '^menu bar Help\(H\) at '
xdotool windowfocus --sync "$WID" 2>/dev/null || true

click_item "menu bar" "Help(H)"
wait_log '^menu item Keys\(K\) at '
click_item "menu item" "Keys(K)"
wait_log '^keys button OK at '
xdotool key Escape
wait_log '^keys window: closed$' 5

xdotool key alt+h
wait_log '^menu: Help\(H\) opened by its mnemonic$' 5
sleep 0.3
xdotool key v
wait_log '^version dialog: open$' 5
sleep 0.3
xdotool key Escape
wait_log '^version dialog: closed$' 5

click_item "menu bar" "Help(H)"
wait_log '^menu item Parvela Web Site at '
click_item "menu item" "Parvela Web Site"
wait_log '^message box: No program to open web pages was found \(xdg-open\)\. The manual is at' 5
grep -A1 '^message box: No program' "$WORK/log" | grep -q '/manual/index\.html$' ||
    fail "the box does not say where the manual is"
dismiss_message_box

# The sheet: a city by name, the place with its hemispheres, Esc as Cancel.
xdotool key alt+f
wait_log '^menu: File\(F\) opened by its mnemonic$' 5
sleep 0.3
xdotool key c
wait_log '^sheet field city at ' 5
sleep 0.3
click_item "sheet field" "city"
xdotool type --delay 40 "Toky"
wait_log '^sheet city Tokyo at ' 5
sleep 0.3
# The list works while Fetch in waits for a click on the globe: one click on Tokyo takes it.
click_item "sheet button" "Fetch in"
wait_log '^sheet: fetch in, picker started$' 5
# The sheet has stepped aside into its small picking window, the city list with it.
wait_log '^sheet button Back at ' 5
sleep 0.3
click_item "sheet city" "Tokyo"
wait_log '^sheet: city Tokyo$' 5
wait_log '^sheet field 1005: 139$' 5
# The picker is gone with it: a click on the globe below the sheet fills nothing.
xdotool mousemove $((WX + WW / 2)) $((WY + WH - 40))
sleep 0.3
xdotool click 1
sleep 0.5
[ "$(grep -c '^sheet: picked ' "$WORK/log")" -eq 1 ] ||
    fail "the picker still took a click after the city: $(grep '^sheet: picked ' "$WORK/log")"
grep '^sheet field 1005: ' "$WORK/log" | tail -1 | grep -q ': 139$' ||
    fail "the longitude is no longer Tokyo's"
wait_log '^sheet place Place at ' 5
sleep 0.3
click_item "sheet place" "Place" # the sheet in front again, for its Esc
xdotool key Escape
wait_log '^sheet: closed, Cancel$' 5

# Alt+F, X: Exit (nothing unread, so it does not ask).
xdotool key alt+f
sleep 0.3
xdotool key x
wait_exit 10
[ "$RC" -eq 0 ] || fail "exit status $RC"
grep -q '^exit: asks first$' "$WORK/log" && fail "Exit asked with nothing unread"

# SIGTERM while a message box waits for OK (a logout, or Ctrl-C in the terminal): the box
# goes, and the program ends as on its close box, keeping its window's place.
PATH=$WORK/nobin start parvela
wait_log '^window: drawing area '
find_window Parvela
wait_log '^menu bar Help\(H\) at '
xdotool windowfocus --sync "$WID" 2>/dev/null || true
click_item "menu bar" "Help(H)"
wait_log '^menu item Parvela Web Site at '
click_item "menu item" "Parvela Web Site"
wait_log '^message box: No program to open web pages' 5
sleep 0.5
kill -TERM "$PID"
wait_exit 5
[ "$RC" -eq 0 ] || fail "exit status $RC after SIGTERM under a message box"
grep -q '^settings: written to ' "$WORK/log" || fail "the settings were not written"

# A long option that is none of ours: the usage and status 2, nothing started.
rc=0
"$BIN/parvela" --bogus >"$WORK/usage.out" 2>"$WORK/usage.err" || rc=$?
[ $rc -eq 2 ] || fail "--bogus gave status $rc"
grep -qx 'parvela: unknown option --bogus' "$WORK/usage.err" || fail "no word on --bogus"
grep -q '^Usage: parvela' "$WORK/usage.err" || fail "no usage for --bogus"
echo "help: ok"
