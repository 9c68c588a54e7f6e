#!/usr/bin/env bash
# The globe in the hand, with real X input against the real parvela-server: a left drag turns
# the globe so that the place taken hold of is under the cursor when it lets go; a press that
# moves less than the threshold stays a click; the wheel zooms at the cursor (the place under
# it stays) and stops at the nearest and farthest distances; a double click on a user's marker
# opens the conversation with him.
# Usage: camera_hand.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/../../e2e/e2e_lib.sh"
. "$(dirname "$0")/../sheet/sheet_lib.sh"
gui_under_xvfb "$@"
e2e_setup "$1" "$2"

# With a still globe and a still camera the drawing area's point (320, 420) shows longitude 0,
# latitude -23.4558, where beta stands (as in e2e_gui_messaging).
server_start 0
headless_start beta -19 -23455845
wait_in "$WORK/beta/log" '^Login OK$' 15
# The conversations window sits small in the corner, away from the places the hand takes.
gui_alpha_start "view_verbose = 0" "conversations_last_x = 0" "conversations_last_y = 0" \
    "conversations_last_width = 120" "conversations_last_height = 80"
for ((i = 0; i < 100; i++)); do
    [ "$(count_in "$WORK/log" '^Put new user on the earth$')" -ge 2 ] && break
    sleep 0.1
done
find_window 'Parvela -login- user:[0-9]+ incoming:[0-9]+'
xdotool windowfocus --sync "$WID" 2>/dev/null || true
beta=$(user_id beta)
# at X Y: the screen point of the drawing area's pixel (X, Y).
at() { echo $((WX + $1)) $((WY + WH - 480 + $2)); }
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; exit !(d < t && -d < t) }'; }

# A double click on beta's marker: the conversation with him.
nudge_to $(at 320 420)
xdotool click --repeat 2 --delay 80 1
wait_log "^marker: double click on user $beta\$" 5
wait_log '^conversation beta: open$' 5

# A drag from (300, 240) to (420, 180) in 10-pixel moves.
area_shot before
nudge_to $(at 300 240)
xdotool mousedown 1
sleep 0.2
for _ in $(seq 12); do
    xdotool mousemove_relative -- 10 -5
    sleep 0.04
done
sleep 0.3
xdotool mouseup 1
wait_log '^hand: let go of ' 5
sleep 0.5
area_shot after
changed=$(pixels_changed "$WORK/before.png" "$WORK/after.png")
[ "$changed" -ge 20000 ] || fail "the drag changed only $changed pixels"
held=$(grep '^hand: holds ' "$WORK/log" | tail -n 1)
let_go=$(grep '^hand: let go of ' "$WORK/log" | tail -n 1)
read -r lo la x y < <(sed -E 's/hand: holds (-?[0-9.]+),(-?[0-9.]+) from ([0-9]+),([0-9]+)/\1 \2 \3 \4/' <<<"$held")
[ "$x,$y" = "300,240" ] || fail "the drag took hold at $x,$y: $held"
read -r x y ulo ula < <(sed -E 's/.* at ([0-9]+),([0-9]+) over (-?[0-9.]+),(-?[0-9.]+)/\1 \2 \3 \4/' <<<"$let_go")
[ "$x,$y" = "420,180" ] || fail "the drag let go at $x,$y: $let_go"
near "$lo" "$ulo" 0.5 && near "$la" "$ula" 0.5 ||
    fail "the place held ($lo,$la) is not under the cursor ($ulo,$ula)"
echo "drag: $held; $let_go; $changed pixels changed"

# A press that moves less than the threshold is a click, no drag.
holds=$(count_in "$WORK/log" '^hand: holds ')
clicks=$(count_in "$WORK/log" '^input: left click at ')
xdotool mousedown 1
sleep 0.1
xdotool mousemove_relative -- 2 2
sleep 0.1
xdotool mouseup 1
sleep 0.4
[ "$(count_in "$WORK/log" '^input: left click at ')" -gt "$clicks" ] || fail "the press was no click"
[ "$(count_in "$WORK/log" '^hand: holds ')" -eq "$holds" ] || fail "a 2-pixel move dragged"

# The wheel at (380, 300): nearer by three notches, the place under the cursor stays.
nudge_to $(at 380 300)
for _ in 1 2 3; do
    xdotool click 4
    sleep 0.25
done
wait_log '^wheel: ' 5
mapfile -t wheel < <(grep '^wheel: ' "$WORK/log")
[ ${#wheel[@]} -ge 2 ] || fail "the wheel moved the camera ${#wheel[@]} times"
parse() { sed -E 's/wheel: (-?[0-9]+) at [0-9]+,[0-9]+, eye ([0-9.]+) from the centre, over (-?[0-9.]+),(-?[0-9.]+)/\1 \2 \3 \4/' <<<"$1"; }
read -r n0 d0 lo0 la0 < <(parse "${wheel[0]}")
read -r n1 d1 lo1 la1 < <(parse "${wheel[-1]}")
[ "$n0" -gt 0 ] || fail "the wheel up went $n0"
awk -v a="$d0" -v b="$d1" 'BEGIN { exit !(b < a) }' || fail "the eye came no nearer: $d0, $d1"
near "$lo0" "$lo1" 0.2 && near "$la0" "$la1" 0.2 ||
    fail "the place under the cursor moved: $lo0,$la0 then $lo1,$la1"
echo "wheel nearer: ${wheel[0]} ... ${wheel[-1]}"

# Far out and near in at the same place: the wheel stops at the distance limits.
for _ in $(seq 30); do xdotool click 5; sleep 0.03; done
sleep 0.5
read -r _ far _ _ < <(parse "$(grep '^wheel: ' "$WORK/log" | tail -n 1)")
near "$far" 50 0.01 || fail "the farthest eye is $far from the centre"
for _ in $(seq 60); do xdotool click 4; sleep 0.03; done
sleep 0.5
read -r _ nearest _ _ < <(parse "$(grep '^wheel: ' "$WORK/log" | tail -n 1)")
near "$nearest" 1.05 0.01 || fail "the nearest eye is $nearest from the centre"
echo "limits: $far and $nearest"

kill -TERM "$PID"
wait_exit 10
headless_stop beta
echo "PASS: camera hand"
