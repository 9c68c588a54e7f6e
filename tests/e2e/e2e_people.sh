#!/usr/bin/env bash
# Finding someone and talking to him, as a person does it with real X input: F8 opens the
# People window, typing part of his city leaves his row alone, Enter opens the conversation, a
# typed text goes out with Enter and the demo user's answer shows in the conversation. After a
# restart both texts are there again. Then, with a text unread, Alt+F4 (the window manager's
# close under openbox, the program's own key on a bare X server) asks as File > Exit does.
# Usage: e2e_people.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
gui_under_xvfb "$@"
e2e_setup "$1" "$2"

# The demo users' nicknames are no city names, so only the place can find Zed by "karach".
cat >"$WORK/cities.txt" <<'EOF2'
Zed=67000000,24860000
Quill=55270000,25200000
EOF2
server_start 0 -- --demo-users 2 --demo-interval-scale 1 --cities "$WORK/cities.txt"
working_folder "$WORK/alpha"
settings_file "$XDG_CONFIG_HOME" alpha 58400000 23600000 "view_rotate = 0" \
    "view_automove_viewpoint = 0"
history=$XDG_DATA_HOME/parvela/history.sqlite

open_zed()
{
    cd "$WORK/alpha"
    start parvela
    wait_log '^Login OK$' 30
    find_window 'Parvela -login- user:[0-9]+ incoming:[0-9]+'
    for ((i = 0; i < 100; i++)); do
        [ "$(count_in "$WORK/log" '^Put new user on the earth$')" -ge 3 ] && break
        sleep 0.1
    done
    xdotool mousemove $((WX + 320)) $((WY + 300))
    sleep 0.3
    xdotool key F8
    wait_log '^people window: open$' 5
    wait_log '^people field search at ' 5
    wait_log "^people window: [23] of [23] shown\$" 5
    # The search field has the keyboard as the window opens.
    xdotool type --delay 60 "KARACH"
    wait_log "^people window: 1 of [23] shown\$" 5
    wait_log '^people row Zed at ' 5
    sleep 0.3
    # A click turns the globe to him and lights his marker; Enter opens the conversation.
    click_item "people row" "Zed"
    wait_log '^people window: picked [0-9]+$' 5
    hold_key Return
    wait_log '^conversation Zed: open$' 5
    wait_log '^conversation field Zed at ' 5
    sleep 0.3
}

open_zed
shot "$WORK/people.png"
alpha=$(user_id alpha)
text="Hello Zed, alpha here $RANDOM"
xdotool type --delay 40 "$text"
hold_key Return
wait_log '^conversation Zed: send: sent$' 5
wait_in "$WORK/server.log" "text from user $alpha to user [0-9]+ \\(${#text} bytes\\)" 5
# His answer comes 2 to 4 s later, lands, and is read at once in the conversation in front.
wait_log '^conversation Zed: text in$' 30
wait_log '^conversation Zed: read ' 5
sleep 0.5
shot "$WORK/conversation.png"
answer="Thanks for your message! All the best from Zed."
message_logs "$WORK/alpha" | grep -qxF "$answer" || fail "the answer is not in the day's log"

kill -TERM "$PID"
wait_exit 10
[ "$RC" -eq 0 ] || fail "exit status $RC"
[ -f "$history" ] || fail "no history file at $history"
# The windows' places and sizes are kept as the dialogs' are.
for s in people_last_x people_last_width conversations_last_y conversations_last_height; do
    [ "$(setting "$s")" -ge 0 ] 2>/dev/null || fail "$s not kept: $(setting "$s")"
done
rows=$(sqlite3 "$history" "SELECT outgoing || ':' || CAST(body AS TEXT) FROM texts
    WHERE nickname = 'Zed' ORDER BY id")
grep -qxF "1:$text" <<<"$rows" || fail "the sent text is not in the history: $rows"
grep -qxF "0:$answer" <<<"$rows" || fail "the answer is not in the history: $rows"

# Again: the conversation shows both texts, read back from the history.
open_zed
grep -qE '^conversations: [2-9][0-9]* texts of 127\.0\.0\.1:[0-9]+ read back$' "$WORK/log" ||
    fail "the history was not read back"
shot "$WORK/again.png"
convert "$WORK/again.png" -crop "${WW}x$((WH / 2))+0+0" +repage "$WORK/again-top.png"

# A text from the other demo user stays unread; Alt+F4 asks before the program goes.
# Zed's texts land in his open conversation and are read at once, so wait for the title
# rather than for any demo user's text in the server's log.
xdotool key Escape
unread='Parvela -login- user:[0-9]+ incoming:[1-9][0-9]*'
for ((i = 0; i < 90; i++)); do
    xdotool search --name "^${unread}\$" >/dev/null 2>&1 && break
    sleep 1
done
find_window "$unread"
xdotool mousemove $((WX + 320)) $((WY + 300))
sleep 0.3
mark=$(wc -l <"$WORK/log")
xdotool key alt+F4
wait_since "$mark" '^exit: asks first$'
wait_log '^exit button Exit at ' 5
sleep 0.3
kill -0 "$PID" 2>/dev/null || fail "Alt+F4 ended the program without asking"
click_item "exit button" "Exit"
wait_exit 10
[ "$RC" -eq 0 ] || fail "exit status $RC"
echo "e2e people: ok"
