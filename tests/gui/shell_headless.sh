#!/usr/bin/env bash
# parvela.scr /t: the headless client runs without any display and ends on SIGTERM, or on a
# suspend notice, after writing its settings.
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
[ "$(grep -c ' = ' "$SETTINGS")" -eq 48 ] || fail "not all 48 values written"
# A suspend announced by systemd-logind on the system bus ends it too (a private bus stands
# in for the system's; its end after wake-up does not).
daemon_pid=$(dbus-daemon --session --address="unix:path=$WORK/bus" --fork --print-pid)
PIDS+=("$daemon_pid")
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$WORK/bus"
start parvela.scr /t
wait_log '^phase: Running$' 20
grep -q '^sleep watch: no system bus' "$WORK/log" && fail "the bus was not found"
sleep_signal() {
    dbus-send --system --type=signal /org/freedesktop/login1 \
        org.freedesktop.login1.Manager.PrepareForSleep "boolean:$1"
}
sleep_signal false
sleep 0.5
kill -0 "$PID" 2>/dev/null || fail "the end of a suspend ended the headless client"
sleep_signal true
wait_exit 10
grep -q '^sleep watch: suspend announced$' "$WORK/log" || fail "no suspend seen"
grep -q '^settings: written to ' "$WORK/log" || fail "settings not written after the suspend"
kill "$daemon_pid" 2>/dev/null || true
echo "headless: ok"
