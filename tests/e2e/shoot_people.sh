#!/usr/bin/env bash
# Takes docs/people.png and docs/conversation.png: a client among 40 demo users of the real
# parvela-server under Xvfb, its People window sorted by distance, then the conversation with
# a demo user in Europe after a text and his answer. Not a test.
# Usage: tests/e2e/shoot_people.sh [BUILD_DIR] [DOCS_DIR]
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e_lib.sh"
gui_under_xvfb "$@"
BUILD=$(cd "${1:-$here/../../build}" && pwd)
DOCS=$(realpath -m "${2:-$here/../../docs}")
e2e_setup "$BUILD/bin" "$BUILD/share"

server_start 0 -- --demo-users 40
working_folder "$WORK/you"
# A user near Zurich, a still globe on Europe and a window that holds both windows.
settings_file "$XDG_CONFIG_HOME" you 8540000 47370000 "view_automove_viewpoint = 0" \
    "view_rotate = 0" "color_r = 255" "color_g = 255" "color_b = 96" "last_width = 960" \
    "last_height = 600" "conversations_last_width = 440"
cd "$WORK/you"
start parvela
wait_log '^Login OK$' 30
find_window 'Parvela -login- user:[0-9]+ incoming:[0-9]+'
sleep 2
xdotool mousemove $((WX + WW / 2)) $((WY + WH - 40))
sleep 0.3
hold_key F8
wait_log '^people sort Distance at ' 5
click_item "people sort" "Distance"
xdotool mousemove $((WX + WW + 20)) $((WY + 5)) # out of the picture
sleep 1
shot "$DOCS/people.png"

# A demo user in a European city if one of them is on, else the first.
joined=$(sed -n 's/.*demo user [0-9]* "\(.*\)" joined$/\1/p' "$WORK/server.log")
who=$(head -n 1 <<<"$joined")
for city in Paris London Berlin Madrid Rome Vienna Milan Barcelona Munich Amsterdam; do
    grep -qx "$city" <<<"$joined" && who=$city && break
done
click_item "people field" "search"
xdotool type --delay 60 "$who"
wait_log '^people window: 1 of [0-9]+ shown$' 5
sleep 0.3
hold_key Return
wait_log "^conversation $who: open\$" 5
sleep 0.5
xdotool type --delay 40 "Good evening, $who! How is the weather there?"
hold_key Return
wait_log "^conversation $who: send: sent\$" 5
wait_log "^conversation $who: text in\$" 30
xdotool mousemove $((WX + WW + 20)) $((WY + 5))
sleep 1
shot "$DOCS/conversation.png"
echo "wrote $DOCS/people.png and $DOCS/conversation.png"
kill -TERM "$PID"
wait_exit 15
