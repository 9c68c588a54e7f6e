#!/usr/bin/env bash
# The server's greeting shows once per connection: four logins (File > Logout, File > Login)
# leave one copy on the globe's lines, not four.
# Usage: e2e_greeting_once.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
gui_under_xvfb "$@"
e2e_setup "$1" "$2"
textures_folder "$WORK/client" "$SHARE"
cd "$WORK/client"
server_start 0 -- --motd "Welcome to Parvela. Pick a user on the globe to send a message."
# A still globe, so that two pictures differ only where the lines do.
settings_file "$XDG_CONFIG_HOME" greeted 10000000 20000000 "view_rotate = 0" \
    "view_automove_viewpoint = 0"
start parvela
wait_log '^Login OK$' 30
find_window "Parvela -.*"
wait_in "$WORK/server.log" 'login user [0-9]+ "greeted"' 10
sleep 1
area_shot first
# menu ITEM: File > ITEM with real clicks.
menu()
{
    click_item "menu bar" "File(F)"
    wait_log "^menu item $1 at "
    click_item "menu item" "$2"
}
for n in 2 3 4; do
    menu 'Logout' Logout
    mark=$(grep -c '^Login OK$' "$WORK/log")
    menu 'Login\(L\)' 'Login(L)'
    for ((i = 0; i < 100; i++)); do
        [ "$(grep -c '^Login OK$' "$WORK/log")" -gt "$mark" ] && break
        sleep 0.1
    done
    [ "$(grep -c '^Login OK$' "$WORK/log")" -eq "$n" ] || fail "login $n did not happen"
done
wait_count "$WORK/log" '^greeting replaced$' 3 10
sleep 1
area_shot fourth
# The lines' area (from 16,100, four lines deep) as after the first login: one greeting.
convert "$WORK/first.png" -crop 620x66+0+98 +repage "$WORK/lines1.png"
convert "$WORK/fourth.png" -crop 620x66+0+98 +repage "$WORK/lines4.png"
changed=$(pixels_changed "$WORK/lines1.png" "$WORK/lines4.png")
echo "lines changed: $changed pixels"
[ "$changed" -lt 40 ] || fail "the lines changed by $changed pixels: more copies of the greeting"
bright=$(convert "$WORK/lines1.png" -crop 620x16+0+2 +repage -fx '(r>0.6&&g>0.6&&b>0.6)?1:0' \
    -format '%[fx:round(mean*w*h)]' info:)
[ "$bright" -gt 200 ] || fail "no greeting on the first line: $bright bright pixels"
kill -TERM "$PID"
wait_exit 10
echo "e2e greeting once: ok"
