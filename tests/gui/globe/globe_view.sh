#!/usr/bin/env bash
# The running globe: once Running, the drawing area shows the textured earth (blue and green
# about the centre), black corners with some stars, the yellow "status:" line at the top left;
# Ctrl+W turns it into a wireframe picture that differs from the solid one.
# Usage: globe_view.sh BIN_DIR SHARE_DIR [SCREENSHOT_DIR]
. "$(dirname "$0")/../shell_lib.sh"
gui_under_xvfb "$@"
SHARE=$(cd "$2" && pwd)
shots=${3:-}
[ -z "$shots" ] || shots=$(cd "$shots" && pwd)
gui_setup "$1"

# A working folder with the textures and the backdrop but no route file (nothing in the corners),
# and settings that keep the camera and the earth still and stay off the network.
textures_folder "$WORK/run" "$SHARE"
settings_with "autologin = 0" "view_rotate = 0" "view_automove_viewpoint = 0" "view_verbose = 1"

cd "$WORK/run"
start parvela
wait_log '^phase: Running$' 30
find_window Parvela
sleep 1

# count IMAGE GEOMETRY EXPR: pixels of the region for which the -fx expression holds.
count() {
    convert "$1" -crop "$2" +repage -fx "($3)?1:0" -format '%[fx:round(mean*w*h)]' info:
}
at_least() {
    [ "$1" -ge "$2" ] || fail "$3: $1 < $2"
}

area_shot solid
blue=$(count "$WORK/solid.png" 320x320+160+80 'b>r+0.08 && b>0.2')
green=$(count "$WORK/solid.png" 320x320+160+80 'g>b+0.04 && g>=r-0.04 && g>0.2')
at_least "$blue" 2000 "blue pixels about the centre"
at_least "$green" 200 "green pixels about the centre"
stars=0
for corner in 120x90+0+390 120x90+520+390 120x90+520+0; do
    black=$(count "$WORK/solid.png" "$corner" 'max(r,max(g,b))<0.12')
    at_least "$black" 10000 "black pixels in the corner $corner"
    stars=$((stars + $(count "$WORK/solid.png" "$corner" 'min(r,min(g,b))>0.25')))
done
at_least "$stars" 1 "star pixels in the corners"
yellow=$(count "$WORK/solid.png" 120x16+0+10 'r>0.7 && g>0.7 && b<0.3')
at_least "$yellow" 40 "yellow status text at the top left"

xdotool windowfocus --sync "$WID" 2>/dev/null || true
xdotool key --window "$WID" ctrl+w
sleep 1
area_shot wire
changed=$(pixels_changed "$WORK/solid.png" "$WORK/wire.png")
at_least "$changed" 20000 "pixels changed by the wireframe view"
black=$(count "$WORK/wire.png" 320x320+160+80 'max(r,max(g,b))<0.12')
at_least "$black" 5000 "gaps between the wireframe's lines"

if [ -n "$shots" ]; then
    cp "$WORK/solid-window.png" "$shots/globe-solid.png"
    cp "$WORK/wire-window.png" "$shots/globe-wireframe.png"
fi
echo "PASS: blue $blue green $green stars $stars yellow $yellow changed $changed"
