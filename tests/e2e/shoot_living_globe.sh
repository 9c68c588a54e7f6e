#!/usr/bin/env bash
# Takes docs/living-globe.png: run.sh's demo (scripts/run-demo.sh, 40 demo users) under Xvfb with
# a settings file prepared so that the client logs in at once, then a picture of the window
# once the demo users have written to each other for a while. Not a test.
# Usage: tests/e2e/shoot_living_globe.sh [BUILD_DIR] [OUT.png]
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e_lib.sh"
gui_under_xvfb "$@"
BUILD=$(cd "${1:-$here/../../build}" && pwd)
OUT=$(realpath -m "${2:-$here/../../docs/living-globe.png}")
e2e_setup "$BUILD/bin" "$BUILD/share"

# A free port for the demo server (40000 may be taken here), and a user near Zurich.
server_start 0
server_stop TERM
# A still globe shows Europe and Africa, where most of the cities are.
settings_file "$XDG_CONFIG_HOME" "you" 8540000 47370000 "view_automove_viewpoint = 0" \
    "view_rotate = 0" "color_r = 255" "color_g = 255" "color_b = 96"
: >"$WORK/log"
PARVELA_DEMO_PORT=$PORT PARVELA_DEMO_LOG=$WORK/server.log "$here/../../scripts/run-demo.sh" \
    "$BUILD" >"$WORK/out" 2>"$WORK/log" &
PID=$!
PIDS+=("$PID")
wait_log '^Login OK$' 30
find_window 'Parvela -login- user:41 incoming:[0-9]+'
xdotool mousemove $((WX + WW + 20)) $((WY + 5)) # out of the picture
sleep 3
# Of a few pictures a second apart, the one where the most has moved since the first: the
# one with the most flights in the air.
shot "$WORK/still.png"
best=0
for n in 1 2 3 4 5 6 7 8; do
    sleep 1
    shot "$WORK/living$n.png"
    moved=$(compare -metric AE -fuzz 10% "$WORK/still.png" "$WORK/living$n.png" null: 2>&1 || true)
    moved=${moved%%.*}
    if [ "${moved:-0}" -gt "$best" ]; then
        best=$moved
        cp "$WORK/living$n.png" "$OUT"
    fi
done
[ "$best" -gt 0 ] || cp "$WORK/still.png" "$OUT"
echo "wrote $OUT ($(identify -format '%wx%h' "$OUT"))"
kill -TERM "$PID"
wait_exit 15
