#!/usr/bin/env bash
# Without a display the client does not run unseen: the window cannot be made, which ends the
# start-up with "failed: initialize window." (on stderr, as no box can be shown) and writes
# no settings; the configuration sheet alike. An invisible driver counts only when
# SDL_VIDEODRIVER asks for it by name.
. "$(dirname "$0")/shell_lib.sh"
gui_setup "$1"
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER

settings_with "autologin = 1" "longitude = 1000000" "latitude = 2000000"
before=$(cat "$SETTINGS")
for mode in "parvela" "parvela.scr /a" "parvela.scr /s" "parvela.scr /c"; do
    # shellcheck disable=SC2086
    start $mode
    wait_exit 15
    [ "$RC" -eq 0 ] || fail "$mode: exit status $RC"
    grep -qx 'Parvela: failed: initialize window\.' "$WORK/log" || fail "$mode: no failure text"
    grep -q '^phase: ' "$WORK/log" && fail "$mode: ran without a display"
    [ "$(cat "$SETTINGS")" = "$before" ] || fail "$mode: settings written"
done

# Asked for by name, the offscreen driver runs (as screenshots and benchmarks need).
SDL_VIDEODRIVER=offscreen start parvela
wait_log '^phase: Running$' 20
kill -TERM "$PID"
wait_exit 10
[ "$RC" -eq 0 ] || fail "offscreen: exit status $RC"
echo "no display: ok"
