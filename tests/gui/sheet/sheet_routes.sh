#!/usr/bin/env bash
# The route display and a flight in a screenshot: started in the build's working folder the
# program reads route.txt and draws the orange links and the red router stars; the demo hook's
# flight flickers over the still globe. Without route.txt and the hook neither shows.
# Usage: sheet_routes.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/sheet_lib.sh"
gui_under_xvfb "$@"
SHARE=$(cd "$2" && pwd)
gui_setup "$1"

# Links: material (3, 1, 0) under the grey ambient light, a strong orange. Routers: red 200
# with the bright ambient of the line material, a light red.
orange='r > 0.85 && g > 0.45 && g < 0.8 && b < 0.15'
red='r > 0.7 && r < 0.85 && g < 0.08 && b < 0.08' # the routers' own (200, 0, 0)

# run FOLDER NAME [ENV...]: starts the program in FOLDER with a still globe and a still camera,
# and takes two screenshots of the drawing area half a second apart.
run()
{
    local folder=$1 name=$2
    shift 2
    settings_with "autologin = 0" "view_rotate = 0" "view_automove_viewpoint = 0" \
        "view_verbose = 0"
    (cd "$folder" && exec env "$@" "$BIN/parvela" >"$WORK/out" 2>"$WORK/log") &
    PID=$!
    PIDS+=("$PID")
    wait_log '^phase: Running$' 30
    find_window Parvela
    xdotool mousemove $((WX + WW + 20)) $((WY + 5)) # out of the picture
    sleep 1.5
    for n in 1 2; do
        shot "$WORK/$name-window$n.png"
        convert "$WORK/$name-window$n.png" -crop "640x480+0+$((WH - 480))" +repage \
            "$WORK/$name$n.png"
        sleep 0.5
    done
    kill -TERM "$PID"
    wait_exit 10
}

run "$SHARE" routes PARVELA_DEMO_FLIGHTS=1
grep -q '^demo flights: ' "$WORK/log" || fail "the demo hook made no flights"
links=$(count_pixels "$WORK/routes1.png" "$orange")
routers=$(count_pixels "$WORK/routes1.png" "$red")
# Only the sparks change between two shots of a still globe.
moving=$(compare -metric AE -fuzz 15% "$WORK/routes1.png" "$WORK/routes2.png" null: 2>&1 || true)

# The same pictures from a folder with the textures and the backdrop only.
mkdir -p "$WORK/bare"
for f in earth_middle.bmp earth_small.bmp moon.bmp 1.x; do ln -s "$SHARE/$f" "$WORK/bare/$f"; done
run "$WORK/bare" bare
bare_links=$(count_pixels "$WORK/bare1.png" "$orange")
bare_routers=$(count_pixels "$WORK/bare1.png" "$red")
bare_moving=$(compare -metric AE -fuzz 15% "$WORK/bare1.png" "$WORK/bare2.png" null: 2>&1 || true)

echo "links $links (bare $bare_links), routers $routers (bare $bare_routers)," \
    "moving ${moving%%.*} (bare ${bare_moving%%.*})"
[ "$links" -gt 1500 ] && [ "$bare_links" -lt 50 ] || fail "no route links"
[ "$routers" -gt 150 ] && [ "$bare_routers" -lt 20 ] || fail "no router stars"
[ "${moving%%.*}" -gt 2 ] && [ "${bare_moving%%.*}" -eq 0 ] || fail "no flight in the air"
echo "sheet routes: ok"
