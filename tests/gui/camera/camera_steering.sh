#!/usr/bin/env bash
# Steering the camera with real X input: holding Z while the mouse moves turns the picture,
# moving the mouse without a key does not, 1 stores the view and F1 brings it back after the
# camera was turned again, and F3 (never stored) changes nothing.
# Usage: camera_steering.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/../shell_lib.sh"
gui_under_xvfb "$@"
SHARE=$(cd "$2" && pwd)
gui_setup "$1"

# Textures and backdrop, no route file; the earth, the glide and the status line stay still so
# that only the camera changes the picture.
textures_folder "$WORK/run" "$SHARE"
settings_with "autologin = 0" "view_rotate = 0" "view_automove_viewpoint = 0" "view_verbose = 0"

cd "$WORK/run"
start parvela
wait_log '^phase: Running$' 30
find_window Parvela
xdotool windowfocus --sync "$WID" 2>/dev/null || true
# The cursor rests over the drawing area (the window's bottom 640 x 480, below the menu bar).
xdotool mousemove --window "$WID" 320 $((WH - 240))
sleep 1

shoot() {
    sleep 0.7
    area_shot "$1"
}
# changed A B: pixels that differ by more than 10 % between two shots.
changed() {
    pixels_changed "$WORK/$1.png" "$WORK/$2.png"
}
same() {
    local n
    n=$(changed "$1" "$2")
    [ "$n" -le 200 ] || fail "$3: $n pixels changed between $1 and $2"
}
different() {
    local n
    n=$(changed "$1" "$2")
    [ "$n" -ge 20000 ] || fail "$3: only $n pixels changed between $1 and $2"
}
# drag_with KEY UNITS: holds the key while the mouse moves UNITS pixels to the right.
drag_with() {
    xdotool keydown --window "$WID" "$1"
    sleep 0.2
    for _ in $(seq $(($2 / 10))); do
        xdotool mousemove_relative -- 10 0
        sleep 0.03
    done
    sleep 0.2
    xdotool keyup --window "$WID" "$1"
}
press() {
    xdotool key --window "$WID" "$1"
}

shoot start
shoot start_again
same start start_again "a still camera"

# Z held: the mouse orbits the camera (300 units = 15 degrees).
drag_with z 300
shoot orbited
different start orbited "Z held and the mouse moved"

# The mouse alone steers nothing.
for _ in $(seq 30); do
    xdotool mousemove_relative -- -10 0
    sleep 0.03
done
shoot mouse_only
same orbited mouse_only "the mouse moved without a key"

# 1 stores this view; after another turn, F1 brings it back.
press 1
drag_with z 300
shoot turned_again
different orbited turned_again "the second turn"
press F1
shoot restored
same orbited restored "F1 after 1"

# F3: slot 3 was never stored, nothing happens.
press F3
shoot after_f3
same restored after_f3 "F3 with an empty slot"

echo "PASS: orbit $(changed start orbited), second turn $(changed orbited turned_again)," \
    "restore $(changed orbited restored)"
