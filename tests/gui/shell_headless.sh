#!/usr/bin/env bash
# parvela.scr /t: the headless client runs without any display and ends on SIGTERM after
# writing its settings.
. "$(dirname "$0")/shell_lib.sh"
gui_setup "$1"
unset DISPLAY WAYLAND_DISPLAY

# --help and --version answer before any run-mode rule, and touch nothing.
"$BIN/parvela" --version | grep -qx 'parvela 1\.1' || fail "--version"
"$BIN/parvela.scr" /s --help | grep -q '^Usage: parvela' || fail "--help"
[ -e "$SETTINGS" ] && fail "--help wrote settings"

settings_with "autologin = 0" "port = 40123"
start parvela.scr /t
wait_log '^run mode: WindowlessSaver' 5
wait_log '^phase: Running$' 20
sleep 1
kill -0 "$PID" 2>/dev/null || fail "the headless client ended by itself"
grep -q '^window:' "$WORK/log" && fail "the headless client made a window"
kill -TERM "$PID"
wait_exit 10
[ "$RC" -eq 0 ] || fail "exit status $RC"
grep -q '^settings: written to ' "$WORK/log" || fail "settings not written"
[ "$(setting port)" = 40123 ] || fail "port $(setting port)"
[ "$(grep -c ' = ' "$SETTINGS")" -eq 31 ] || fail "not all 31 values written"
echo "headless: ok"
