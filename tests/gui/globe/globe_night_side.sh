#!/usr/bin/env bash
# The night side stays readable under sunlight: the globe is taken twice from the start camera,
# under the sun of 21 June 2027 at 12:00 UTC (the day side faces the camera, Europe in full
# sun) and at 00:00 UTC (the night side does, Europe in full night). On the land under the noon
# sun the night picture keeps about a quarter of the day picture's brightness, well above
# black, and the city lights stand out above it.
# Usage: globe_night_side.sh BIN_DIR SHARE_DIR [SCREENSHOT_DIR]
. "$(dirname "$0")/../shell_lib.sh"
gui_under_xvfb "$@"
SHARE=$(cd "$2" && pwd)
shots=${3:-}
[ -z "$shots" ] || shots=$(cd "$shots" && pwd)
gui_setup "$1"

textures_folder "$WORK/run" "$SHARE"
ln -s "$SHARE/earth_night.bmp" "$WORK/run/earth_night.bmp"
settings_with "autologin = 0" "view_rotate = 0" "view_automove_viewpoint = 0" "view_verbose = 0" \
    "view_sunlight = 1"
cd "$WORK/run"

# globe_at NAME UNIX_SECONDS: the drawing area under the sun of that instant as $WORK/NAME.png.
globe_at()
{
    PARVELA_SUN_TIME=$2 start parvela
    wait_log '^phase: Running$' 30
    find_window Parvela
    xdotool mousemove $((WX + WW + 20)) $((WY + 5)) # out of the picture
    sleep 1
    area_shot "$1"
    kill -TERM "$PID"
    wait_exit 10
}
globe_at day 1813579200
globe_at night 1813536000

# The land is what the day picture shows neither as sea (blue) nor as space (black). At noon
# the sun stands over 23.4 N, which the drawing area shows at (305, 216): within 90 pixels of
# it the day is fully lit, and the land there gives the night and day brightness (the mean of
# the three channels). City lights are counted within 130 pixels (the sun at least 55 degrees
# high at noon, up to the Alps): night pixels at least 0.12 above a quarter of the day's.
read -r land day night lights < <(
    for f in day night; do convert "$WORK/$f.png" -depth 8 "rgb:$WORK/$f.rgb"; done
    python3 - "$WORK/day.rgb" "$WORK/night.rgb" <<'EOF'
import sys
W, CX, CY, LIT, WIDE = 640, 305, 216, 90, 130
day, night = (open(p, "rb").read() for p in sys.argv[1:3])
land = day_sum = night_sum = lights = 0
for i in range(0, len(day), 3):
    r, g, b = day[i : i + 3]
    x, y = i // 3 % W, i // 3 // W
    far = (x - CX) ** 2 + (y - CY) ** 2
    if b > r + 20 or r + g + b < 60 or far > WIDE * WIDE:
        continue
    d, n = (r + g + b) / 765, sum(night[i : i + 3]) / 765
    lights += n > d / 4 + 0.12
    if far <= LIT * LIT:
        land += 1
        day_sum += d
        night_sum += n
print(land, round(day_sum / land, 4), round(night_sum / land, 4), lights)
EOF
)
ratio=$(awk -v d="$day" -v n="$night" 'BEGIN { printf "%.3f", n / d }')
echo "land pixels $land, day mean $day, night mean $night, night/day $ratio, city lights $lights"
[ "$land" -ge 10000 ] || fail "land under the sun: $land pixels < 10000"
awk -v r="$ratio" 'BEGIN { exit !(r >= 0.18 && r <= 0.35) }' ||
    fail "night land at $ratio of the day's brightness, not about a quarter"
awk -v n="$night" 'BEGIN { exit !(n >= 0.08) }' || fail "night land nearly black: $night"
[ "$lights" -ge 150 ] || fail "city lights above the night side's floor: $lights pixels < 150"

if [ -n "$shots" ]; then
    cp "$WORK/day-window.png" "$shots/globe-day-side.png"
    cp "$WORK/night-window.png" "$shots/globe-night-side.png"
fi
echo "PASS: night/day $ratio night $night lights $lights"
