#!/usr/bin/env bash
# parvela.scr: /s is a full-screen saver that ends when the mouse moves; /p ends at once
# without a window; with no option only the configuration sheet is shown.
. "$(dirname "$0")/shell_lib.sh"
gui_under_xvfb "$@"
gui_setup "$1"
settings_with "autologin = 0"

# Preview: ends at once, draws nothing, writes nothing.
rm -f "$SETTINGS"
begin=$(date +%s%N)
start parvela.scr /p 4711
wait_exit 5
elapsed_ms=$((($(date +%s%N) - begin) / 1000000))
[ "$RC" -eq 0 ] || fail "preview exit status $RC"
[ "$elapsed_ms" -lt 2000 ] || fail "preview took ${elapsed_ms} ms"
grep -q '^run mode: Preview' "$WORK/log" || fail "not the preview mode"
grep -q '^window:' "$WORK/log" && fail "preview made a window"
[ -e "$SETTINGS" ] && fail "preview wrote settings"

# Screen saver: full screen, still running until the mouse moves.
settings_with "autologin = 0"
start parvela.scr /s
wait_log '^window: drawing area '
find_window Parvela
[ "${WW}x${WH}" = 1280x1024 ] || fail "saver window ${WW}x${WH}"
wait_log '^phase: Running$' 20
sleep 1
kill -0 "$PID" 2>/dev/null || fail "the saver ended by itself"
xdotool windowfocus "$WID" 2>/dev/null || true
xdotool mousemove 400 400
sleep 0.2
xdotool mousemove 420 430
wait_exit 10
[ "$RC" -eq 0 ] || fail "saver exit status $RC"
grep -q '^settings: written to ' "$WORK/log" || fail "the saver did not write its settings"

# Switching to another application ends the saver too.
start parvela.scr /s
wait_log '^window: drawing area '
find_window Parvela
wait_log '^phase: Running$' 20
xdotool windowfocus --sync "$WID"
sleep 0.5
kill -0 "$PID" 2>/dev/null || fail "the saver ended when it got the focus"
saver=$PID
xmessage -name other other 2>/dev/null &
PIDS+=($!)
other=$!
OTHER=
for i in $(seq 50); do
    OTHER=$(xdotool search --name '^other$' 2>/dev/null | head -n 1 || true)
    [ -n "$OTHER" ] && break
    sleep 0.1
done
[ -n "$OTHER" ] || fail "no other window"
xdotool windowfocus --sync "$OTHER"
PID=$saver
wait_exit 10
kill "$other" 2>/dev/null || true
grep -q '^window: focus lost, the saver ends$' "$WORK/log" || fail "the saver did not end on focus loss"
grep -q '^settings: written to ' "$WORK/log" || fail "the saver did not write its settings"

# Configure: only the sheet, captioned "Parvela Configuration", with OK and Cancel.
start parvela.scr
find_window "Parvela Configuration"
wait_log '^sheet button Cancel at '
grep -q '^phase:' "$WORK/log" && fail "Configure ran the client"
sleep 0.5
shot sheet.png
is_lit "$(brightest sheet.png "${WW}x${WH}+0+0")" || fail "the sheet is not drawn"
click_item "sheet button" "OK"
# Neither the nickname nor the coordinate was ever set: OK says so of each, and the sheet
# closes after the boxes.
wait_log '^message box: invalid nickname: it is empty$' 5
dismiss_message_box
wait_log '^message box: invalid coordinate$' 5
dismiss_message_box
wait_exit 10
grep -q '^configure: OK$' "$WORK/log" || fail "OK did not close the sheet"
[ -s "$SETTINGS" ] || fail "Configure did not write the settings"

# Configure with an owner window, closed by SIGTERM like its close box.
start parvela.scr /c:4711
find_window "Parvela Configuration"
grep -q '^configure: owner window 4711$' "$WORK/log" || fail "owner window not read"
kill -TERM "$PID"
wait_exit 10
grep -q '^configure: Cancel$' "$WORK/log" || fail "SIGTERM did not cancel the sheet"
echo "saver modes: ok"
