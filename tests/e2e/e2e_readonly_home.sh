#!/usr/bin/env bash
# A read-only home (a bind mount made read-only in a mount namespace of the test's own): the
# program still logs in and shows the texts, and it says what it cannot write and where: the
# settings folder at the start, the history file's folder, and the day's log in the user's data
# folder, each with the system's reason (not "No such file or directory"). The notices wrap
# to the drawing area: no yellow line runs past its right edge. Root only; skipped otherwise.
# Usage: e2e_readonly_home.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
if [ "$(id -u)" != 0 ] || ! unshare --mount true 2>/dev/null; then
    echo "skipped: needs root for a mount namespace"
    exit 77
fi
gui_under_xvfb "$@"
e2e_setup "$1" "$2"

server_start 0 -- --demo-users 3 --demo-interval-scale 0.05
H=$WORK/home
# No route file: nothing else yellow is drawn near the text lines.
textures_folder "$H/work" "$SHARE"
settings_file "$H/.config" alpha 58400000 23600000 "view_rotate = 0" \
    "view_automove_viewpoint = 0"
cd "$WORK"
: >"$WORK/log"
unshare --mount --propagation private sh -c '
    mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" || exit 3
    cd "$1/work" && HOME=$1 XDG_CONFIG_HOME=$1/.config XDG_DATA_HOME=$1/.local/share exec "$2"
' sh "$H" "$BIN/parvela" >"$WORK/out" 2>"$WORK/log" &
PID=$!
PIDS+=("$PID")
wait_log '^Login OK$' 30
data=$H/.local/share/parvela
wait_log "^notice: The settings cannot be saved in $H/\.config/parvela \(Read-only file system\); changes last until Parvela ends\.$"
wait_log "^notice: The history file $data/history\.sqlite cannot be opened \(its folder $data cannot be made: Read-only file system\)"
wait_log "^notice: The day's log msg_[0-9]{8}\.txt cannot be written in $data \(Read-only file system\); texts that are not logged stay in the incoming queue\.$" 60
wait_log '^notice: shown in [2-9] lines of at most 60 characters$'
find_window 'Parvela -login- user:[0-9]+ incoming:[1-9][0-9]*'
sleep 0.5
shot notices.png
BAR=$(sed -nE 's/^window: drawing area .*, menu bar ([0-9]+)$/\1/p' "$WORK/log")
# The text lines' band: their yellow (255, 255, 0) at its left, none within the margin at the
# right edge.
yellow='(r>0.9 && g>0.9 && b<0.1) ? 1 : 0'
left=$(convert notices.png -crop "300x200+0+$((BAR + 100))" +repage -fx "$yellow" -format '%[fx:maxima]' info:)
right=$(convert notices.png -crop "14x200+$((WW - 14))+$((BAR + 100))" +repage -fx "$yellow" -format '%[fx:maxima]' info:)
[ "$left" = 1 ] || fail "no notice lines on the globe"
[ "$right" = 0 ] || fail "a notice runs past the right edge"
kill -0 "$PID" || fail "the program ended"
kill -TERM "$PID"
wait_exit 10
[ "$RC" -eq 0 ] || fail "exit status $RC"
echo "e2e read-only home: ok"
