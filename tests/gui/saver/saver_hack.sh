#!/usr/bin/env bash
# parvela.scr as an xscreensaver hack: given a window of someone else's (made here by a tiny X
# client, as xscreensaver makes its own), by -window-id or by XSCREENSAVER_WINDOW with -root,
# it draws the textured globe into that window and ends when the window is destroyed.
# Usage: saver_hack.sh BIN_DIR SHARE_DIR X_TEST_WINDOW
. "$(dirname "$0")/../shell_lib.sh"
gui_under_xvfb "$@"
SHARE=$(cd "$2" && pwd)
MAKE_WINDOW=$3
gui_setup "$1"
textures_folder "$WORK/run" "$SHARE"
cd "$WORK/run"

count() {
    convert "$1" -crop "$2" +repage -fx "($3)?1:0" -format '%[fx:round(mean*w*h)]' info:
}

# hack_run NAME ARGS...: a fresh foreign window, the hack drawing into it, its picture, its end.
hack_run()
{
    local name=$1
    shift
    settings_with "autologin = 0" "view_rotate = 0" "view_automove_viewpoint = 0"
    "$MAKE_WINDOW" 480 360 >"$WORK/$name.id" &
    local maker=$!
    PIDS+=("$maker")
    for i in $(seq 50); do [ -s "$WORK/$name.id" ] && break; sleep 0.1; done
    WID=$(cat "$WORK/$name.id")
    [ -n "$WID" ] || fail "$name: no test window"
    local args=("$@")
    args=("${args[@]//@ID@/$WID}")
    if [ "${HACK_ENV:-}" = 1 ]; then
        XSCREENSAVER_WINDOW=$WID start parvela.scr "${args[@]}"
    else
        start parvela.scr "${args[@]}"
    fi
    wait_log "^window: drawing into $WID\$" 10
    wait_log '^phase: Running$' 30
    sleep 1
    # The test window is the only window: no title, no menu bar.
    [ "$(xwininfo -root -children | grep -c '^ *0x.*(has no name)\|"Parvela"')" -eq 0 ] ||
        fail "$name: the hack opened a window of its own"
    shot "$WORK/$name.png"
    [ "${WW}x${WH}" = 480x360 ] || fail "$name: window ${WW}x${WH}"
    local blue green
    blue=$(count "$WORK/$name.png" 240x240+120+60 'b>r+0.08 && b>0.2')
    green=$(count "$WORK/$name.png" 240x240+120+60 'g>b+0.04 && g>=r-0.04 && g>0.2')
    [ "$blue" -ge 1000 ] || fail "$name: blue pixels about the centre: $blue"
    [ "$green" -ge 100 ] || fail "$name: green pixels about the centre: $green"
    kill -0 "$PID" 2>/dev/null || fail "$name: the hack ended by itself"
    kill -USR1 "$maker"
    wait_exit 10
    [ "$RC" -eq 0 ] || fail "$name: exit status $RC"
    grep -q "^window: the saver's window is gone\$" "$WORK/log" || fail "$name: did not see the window go"
    grep -q '^settings: written to ' "$WORK/log" || fail "$name: settings not written"
    kill -TERM "$maker" 2>/dev/null || true
    echo "$name: blue $blue green $green"
}

hack_run window-id -window-id @ID@
HACK_ENV=1 hack_run environment -root
echo "saver hack: ok"
