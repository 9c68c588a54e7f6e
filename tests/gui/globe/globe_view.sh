#!/usr/bin/env bash
# The running globe: once Running, the drawing area shows the textured earth (blue and green
# about the centre), black corners with some stars, the yellow "status:" line at the top left;
# Ctrl+W turns it into a wireframe picture that differs from the solid one.
# Usage (under an X server): globe_view.sh PARVELA_BINARY SHARE_DIR [SCREENSHOT_DIR]
set -euo pipefail
bin=$1 share=$2 shots=${3:-}

work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A working folder with the textures and the backdrop but no route file (nothing in the corners),
# and settings that keep the camera and the earth still and stay off the network.
mkdir -p "$work/run" "$work/config/parvela"
for f in earth_middle.bmp earth_small.bmp moon.bmp 1.x; do ln -s "$share/$f" "$work/run/$f"; done
cat >"$work/config/parvela/settings.toml" <<'TOML'
[Software.Brindlework.Parvela]
autologin = 0
view_rotate = 0
view_automove_viewpoint = 0
view_verbose = 1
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
sleep 1

# The drawing area: the window's bottom 640 x 480 (the menu bar sits above it).
# shoot NAME: the whole window as NAME-window.png, its drawing area as NAME.png.
shoot() {
    import -window "$wid" "$work/$1-window.png"
    local h
    h=$(identify -format '%h' "$work/$1-window.png")
    convert "$work/$1-window.png" -crop "640x480+0+$((h - 480))" +repage "$work/$1.png"
}
# count IMAGE GEOMETRY EXPR: pixels of the region for which the -fx expression holds.
count() {
    convert "$1" -crop "$2" +repage -fx "($3)?1:0" -format '%[fx:round(mean*w*h)]' info:
}
at_least() {
    [ "$1" -ge "$2" ] || fail "$3: $1 < $2"
}

shoot solid
blue=$(count "$work/solid.png" 320x320+160+80 'b>r+0.08 && b>0.2')
green=$(count "$work/solid.png" 320x320+160+80 'g>b+0.04 && g>=r-0.04 && g>0.2')
at_least "$blue" 2000 "blue pixels about the centre"
at_least "$green" 200 "green pixels about the centre"
stars=0
for corner in 120x90+0+390 120x90+520+390 120x90+520+0; do
    black=$(count "$work/solid.png" "$corner" 'max(r,max(g,b))<0.12')
    at_least "$black" 10000 "black pixels in the corner $corner"
    stars=$((stars + $(count "$work/solid.png" "$corner" 'min(r,min(g,b))>0.25')))
done
at_least "$stars" 1 "star pixels in the corners"
yellow=$(count "$work/solid.png" 120x16+0+10 'r>0.7 && g>0.7 && b<0.3')
at_least "$yellow" 40 "yellow status text at the top left"

xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key --window "$wid" ctrl+w
sleep 1
shoot wire
changed=$(compare -metric AE -fuzz 10% "$work/solid.png" "$work/wire.png" null: 2>&1 || true)
at_least "${changed%%.*}" 20000 "pixels changed by the wireframe view"
black=$(count "$work/wire.png" 320x320+160+80 'max(r,max(g,b))<0.12')
at_least "$black" 5000 "gaps between the wireframe's lines"

if [ -n "$shots" ]; then
    cp "$work/solid-window.png" "$shots/globe-solid.png"
    cp "$work/wire-window.png" "$shots/globe-wireframe.png"
fi
echo "PASS: blue $blue green $green stars $stars yellow $yellow changed $changed"
