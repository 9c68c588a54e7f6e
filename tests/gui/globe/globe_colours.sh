#!/usr/bin/env bash
# Users' colours and flight trails on the running globe: the two demo users in (150, 60, 230), a
# colour that an ambient light saturating to white would hide, show their markers and sparks in
# that hue and nothing white on the globe; the flights' trails add at least 1000 pixels of it to
# the 640 x 480 drawing area, and View > Trails takes them away.
# Usage: globe_colours.sh BIN_DIR SHARE_DIR [SCREENSHOT_DIR]
. "$(dirname "$0")/../shell_lib.sh"
gui_under_xvfb "$@"
SHARE=$(cd "$2" && pwd)
shots=${3:-}
[ -z "$shots" ] || shots=$(cd "$shots" && pwd)
gui_setup "$1"

textures_folder "$WORK/run" "$SHARE"
settings_with "autologin = 0" "view_rotate = 0" "view_automove_viewpoint = 0" "view_verbose = 0" \
    "view_sunlight = 0" "view_trails = 1"

cd "$WORK/run"
PARVELA_DEMO_FLIGHTS=1 PARVELA_DEMO_COLOUR=150,60,230 start parvela
wait_log '^demo flights: london and capetown$' 30
find_window Parvela
xdotool mousemove $((WX + WW + 20)) $((WY + 5)) # out of the picture
sleep 3                                          # flights in the air, trails grown

# count IMAGE EXPR: pixels of the drawing area for which the -fx expression holds.
count() {
    convert "$1" -fx "($2)?1:0" -format '%[fx:round(mean*w*h)]' info:
}
at_least() {
    [ "$1" -ge "$2" ] || fail "$3: $1 < $2"
}
hue='abs(r-150/255)<0.03 && abs(g-60/255)<0.03 && abs(b-230/255)<0.03'

area_shot trails
violet=$(count "$WORK/trails.png" "$hue")
at_least "$violet" 40 "pixels in the users' colour (150, 60, 230)"
white=$(convert "$WORK/trails.png" -crop 320x320+160+80 +repage \
    -fx '(min(r,min(g,b))>0.94)?1:0' -format '%[fx:round(mean*w*h)]' info:)
[ "$white" -le 5 ] || fail "white pixels on the globe: $white"

# The trails' pixels: the users' hue at any brightness of the fading. A new demo flight starts
# every two seconds, so of six pictures over about three seconds the one with the most trail
# counts.
trail_hue='b>0.2 && abs(r/b-150/230)<0.08 && abs(g/b-60/230)<0.08'
most_trail() {
    local best=0 n v
    for n in 1 2 3 4 5 6; do
        area_shot "$1$n"
        sleep 0.4
    done
    for n in 1 2 3 4 5 6; do
        v=$(count "$WORK/$1$n.png" "$trail_hue")
        if [ "$v" -gt "$best" ]; then
            best=$v
            cp "$WORK/$1$n-window.png" "$WORK/$1-best-window.png"
        fi
    done
    echo "$best"
}
with=$(most_trail on)
click_item "menu bar" "View(V)"
click_item "menu item" "Trails(T)"
xdotool mousemove $((WX + WW + 20)) $((WY + 5))
without=$(most_trail off)
at_least "$without" 10 "markers and sparks in (150, 60, 230) without trails"
changed=$((with - without))
at_least "$changed" 1000 "pixels the trails add"

if [ -n "$shots" ]; then
    cp "$WORK/on-best-window.png" "$shots/globe-colours-trails.png"
    cp "$WORK/off-best-window.png" "$shots/globe-colours-plain.png"
fi
echo "PASS: violet $violet white $white; trail hue $with with trails, $without without"
