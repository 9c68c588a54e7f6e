#!/usr/bin/env bash
# Makes docs/globe-routes.png: the router network on the still globe with the demo hook's flight
# between London and Cape Town, and the flight magnified six times in the bottom-right corner
# (the sparks are a few pixels wide). Not a test; run it again when the picture changes.
# Usage: shoot_globe_routes.sh BIN_DIR SHARE_DIR OUTPUT.png
. "$(dirname "${BASH_SOURCE[0]}")/sheet_lib.sh"
gui_under_xvfb "$@"
SHARE=$(cd "$2" && pwd)
OUT=$(realpath -m "$3")
gui_setup "$1"
cd "$SHARE"

settings_with "autologin = 0" "view_rotate = 0" "view_automove_viewpoint = 0" "view_verbose = 0"
export PARVELA_DEMO_FLIGHTS=1
start parvela
wait_log '^phase: Running$' 30
find_window Parvela
xdotool mousemove $((WX + WW + 20)) $((WY + 5))
sleep 1

# The senders' colours: London cyan, Cape Town yellow (brighter than the desert).
spark='(b > 0.7 && g > 0.6 && r < 0.6) || (r > 0.85 && g > 0.8 && b < 0.6)'
# Two shots a frame or two apart differ only where sparks flicker: that is the flight.
for try in $(seq 40); do
    shot "$WORK/a.png"
    sleep 0.1
    shot "$WORK/b.png"
    compare -fuzz 15% "$WORK/a.png" "$WORK/b.png" -highlight-color white -lowlight-color black \
        -compose src "$WORK/mask.png" 2>/dev/null || true
    box=$(convert "$WORK/mask.png" -trim -format '%w %h %X %Y' info: 2>/dev/null || true)
    read -r w h x y <<<"${box//+/}"
    # One flight alone, well inside the globe's picture.
    if [ -n "$w" ] && [ "$w" -gt 1 ] && [ "$w" -lt 24 ] && [ "$h" -lt 24 ] && [ "$y" -gt 60 ]; then
        cx=$((x + w / 2)) cy=$((y + h / 2))
        inset="32x32+$((cx - 16))+$((cy - 16))"
        # Of the two, the shot whose sparks are long enough to show their colour.
        for pick in a b; do
            convert "$WORK/$pick.png" -crop "$inset" +repage "$WORK/crop.png"
            [ "$(count_pixels "$WORK/crop.png" "$spark")" -ge 3 ] || continue
            convert "$WORK/$pick.png" \
                \( +clone -crop "$inset" +repage -filter point -resize 600% \
                -bordercolor '#c0c0c0' -border 1 \) \
                -gravity southeast -geometry +6+6 -composite -fill none -stroke '#c0c0c0' \
                -draw "rectangle $((cx - 17)),$((cy - 17)) $((cx + 16)),$((cy + 16))" "$OUT"
            echo "flight at $cx,$cy; written $OUT"
            exit 0
        done
    fi
    sleep 0.4
done
fail "no single flight found in 40 tries"
