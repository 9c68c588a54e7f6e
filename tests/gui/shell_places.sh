#!/usr/bin/env bash
# Two clients with one stored place: the second opens a step down and to the right of the
# first instead of exactly on top of it. Both closed (the first, then the second), the stored
# place is still the first's, so the first's next start opens where it was: no creep by a step
# per start. Without a stored place (a first run) the second does not open on the first either.
# Under openbox the place is the frame's, as the window manager reports it.
. "$(dirname "$0")/shell_lib.sh"
gui_under_xvfb "$@"
gui_setup "$1"

# window_of PID: the X window of that process; WID, its geometry and CORNER, its frame's corner.
window_of()
{
    local i
    WID=
    for ((i = 0; i < 100; i++)); do
        WID=$(xdotool search --all --pid "$1" --name '^Parvela$' 2>/dev/null | head -n 1 || true)
        [ -n "$WID" ] && break
        sleep 0.1
    done
    [ -n "$WID" ] || fail "no window of process $1"
    window_geometry
    frame_extents
    CORNER="$((WX - FRAME_LEFT)),$((WY - FRAME_TOP))"
}

# two_clients: the first started (FIRST, its corner in first), then a second beside it
# (SECOND, log in $WORK/log2, its corner in second).
two_clients()
{
    start parvela
    FIRST=$PID
    wait_log '^phase: Running$' 20
    window_of "$FIRST"
    first=$CORNER
    "$BIN/parvela" >"$WORK/out2" 2>"$WORK/log2" &
    SECOND=$!
    PIDS+=("$SECOND")
    for i in $(seq 200); do grep -q '^phase: Running$' "$WORK/log2" && break; sleep 0.1; done
    window_of "$SECOND"
    second=$CORNER
    echo "first at $first, second at $second"
}

# stop PID: SIGTERM, and the program ends.
stop()
{
    kill -TERM "$1"
    PID=$1
    wait_exit 10
}

settings_with "autologin = 0" "last_x = 200" "last_y = 150"
two_clients
[ "$first" = 200,150 ] || fail "the first opened at $first"
grep -q '^window: place 200,150 taken by another window, opening at 232,182$' "$WORK/log2" ||
    fail "$(grep '^window:' "$WORK/log2")"
[ "$second" = 232,182 ] || fail "the second opened at $second"
stop "$FIRST"
stop "$SECOND"
grep -q '^window: opened aside, the stored place stays$' "$WORK/log2" || fail "the second stored its place"
[ "$(setting last_x),$(setting last_y)" = 200,150 ] ||
    fail "stored $(setting last_x),$(setting last_y) after both"

start parvela
wait_log '^phase: Running$' 20
window_of "$PID"
[ "$CORNER" = 200,150 ] || fail "the third start opened at $CORNER"
stop "$PID"

settings_with "autologin = 0"
two_clients
[ "$second" = "$((${first%,*} + 32)),$((${first#*,} + 32))" ] ||
    fail "without a stored place the second opened at $second, the first is at $first"
stop "$SECOND"
stop "$FIRST"
echo "places: ok"
