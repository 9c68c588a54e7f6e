#!/usr/bin/env bash
# Steering the camera with real X input: holding Z while the mouse moves turns the picture,
# moving the mouse without a key does not, 1 stores the view and F1 brings it back after the
# camera was turned again, and F3 (never stored) changes nothing.
# Usage (under an X server): camera_steering.sh PARVELA_BINARY SHARE_DIR
set -euo pipefail
bin=$1 share=$2

work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Textures and backdrop, no route file; the earth, the glide and the status line stay still so
# that only the camera changes the picture.
mkdir -p "$work/run" "$work/config/parvela"
for f in earth_middle.bmp earth_small.bmp moon.bmp 1.x; do ln -s "$share/$f" "$work/run/$f"; done
cat >"$work/config/parvela/settings.toml" <<'TOML'
[Software.Brindlework.Parvela]
autologin = 0
view_rotate = 0
view_automove_viewpoint = 0
view_verbose = 0
TOML

cd "$work/run"
PARVELA_DEBUG=1 XDG_CONFIG_HOME="$work/config" "$bin" >"$work/log" 2>&1 &
pid=$!

fail() {
    echo "FAIL: $*"
    cat "$work/log"
    exit 1
}

for _ in $(seq 300); do
    grep -q "phase: Running" "$work/log" && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended early"
    sleep 0.1
done
grep -q "phase: Running" "$work/log" || fail "never reached Running"
wid=$(xdotool search --sync --name '^Parvela' | head -1)
[ -n "$wid" ] || fail "no window"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
# The cursor rests over the drawing area (the window's bottom 640 x 480, below the menu bar).
height=$(xwininfo -id "$wid" | sed -n 's/^ *Height: *//p')
xdotool mousemove --window "$wid" 320 $((height - 240))
sleep 1

shoot() {
    sleep 0.7
    import -window "$wid" "$work/window.png"
    convert "$work/window.png" -crop "640x480+0+$((height - 480))" +repage "$work/$1.png"
}
# changed A B: pixels that differ by more than 10 % between two shots.
changed() {
    local n
    n=$(compare -metric AE -fuzz 10% "$work/$1.png" "$work/$2.png" null: 2>&1 || true)
    echo "${n%%.*}"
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
    xdotool keydown --window "$wid" "$1"
    sleep 0.2
    for _ in $(seq $(($2 / 10))); do
        xdotool mousemove_relative -- 10 0
        sleep 0.03
    done
    sleep 0.2
    xdotool keyup --window "$wid" "$1"
}
press() {
    xdotool key --window "$wid" "$1"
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
