#!/usr/bin/env bash
# The saver as xscreensaver starts it (parvela.scr -root): it never asks, and its screen holds
# only the globe, the markers, the flights and the texts. On an account that was never set up
# it shows the globe without a box, a sheet or a login; logged in, the server's greeting and
# the status lines stay off the screen, while the other user's marker stands on the globe; the
# options of xscreensaver's settings dialog hold for the run and leave the file alone.
# Usage: e2e_saver_screen.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
gui_under_xvfb "$@"
e2e_setup "$1" "$2"
working_folder "$WORK/client"
cd "$WORK/client"

# count FILE WxH+X+Y EXPR: the pixels of the region for which EXPR holds.
count() {
    convert "$1" -crop "$2" +repage -fx "($3)?1:0" -format '%[fx:round(mean*w*h)]' info:
}
YELLOW='r>0.7 && g>0.7 && b<0.3'
BRIGHT='r>0.6 && g>0.6 && b>0.6'

# A fresh account: no settings file at all.
rm -rf "$XDG_CONFIG_HOME"
start parvela.scr -root
wait_log '^phase: Running$' 30
sleep 2
kill -0 "$PID" 2>/dev/null || fail "the saver ended by itself"
grep -q '^saver: no home place, not logging in$' "$WORK/log" || fail "no word of the missing place"
grep -q '^message box:' "$WORK/log" && fail "the saver asked: $(grep '^message box:' "$WORK/log")"
grep -q '^sheet' "$WORK/log" && fail "the saver opened the sheet"
grep -q '^session: ' "$WORK/log" && fail "the saver tried to log in"
xwininfo -root -tree | grep -q '"Parvela"' && fail "a window of the saver's own is open"
import -window root "$WORK/fresh.png"
# The globe turns by the clock, so its lit side varies: count what is drawn at all.
drawn=$(count "$WORK/fresh.png" 800x800+240+112 'max(r,max(g,b))>0.12')
[ "$drawn" -ge 3000 ] || fail "no globe on the fresh account's saver: $drawn pixels drawn"
kill -TERM "$PID"
wait_exit 10

# Logged in, with the status lines on (the default) and a greeting from the server.
server_start 0 -- --motd "Welcome to Parvela. Pick a user on the globe to send a message."
settings_file "$XDG_CONFIG_HOME" watcher 10000000 20000000 "view_verbose = 1" \
    "view_rotate = 0" "view_automove_viewpoint = 0"
start parvela.scr -root
wait_log '^Login OK$' 30
wait_log '^system text not shown by the saver: Welcome to Parvela' 10
headless_start talker 20000000 30000000
wait_in "$WORK/server.log" 'login user [0-9]+ "talker"' 20
sleep 2
import -window root "$WORK/logged-in.png"
# The status lines (yellow at 0,10, white at 0,30) and the greeting (white from 16,100).
status=$(count "$WORK/logged-in.png" 500x40+0+8 "$YELLOW")
debug=$(count "$WORK/logged-in.png" 500x20+0+28 "$BRIGHT")
greeting=$(count "$WORK/logged-in.png" 560x20+14+98 "$BRIGHT")
echo "status $status debug $debug greeting $greeting"
[ "$status" -lt 20 ] || fail "the status line shows: $status yellow pixels"
[ "$debug" -lt 40 ] || fail "the debug line shows: $debug bright pixels"
[ "$greeting" -lt 40 ] || fail "the greeting shows: $greeting bright pixels"
kill -TERM "$PID"
wait_exit 10
headless_stop talker

# xscreensaver's settings dialog: the options its file declares, as it passes them, override
# the settings file (which says: no login, another port, sunlight) for the run only.
XML=$(dirname "$0")/../../hacks/config/parvela.xml
xml_arg() { xmllint --xpath "string(//*[@id='$1']/@$2)" "$XML"; }
login=$(xml_arg login arg-set) sun=$(xml_arg sunlight arg-unset) hide=$(xml_arg hidetexts arg-set)
server=$(xml_arg server arg)
[ -n "$login" ] && [ -n "$sun" ] && [ -n "$hide" ] && [ -n "$server" ] || fail "options missing in $XML"
PORT=1 settings_file "$XDG_CONFIG_HOME" watcher 10000000 20000000 "view_sunlight = 1" \
    "saver_hide_texts = 0"
sed -i 's/^autologin = 1$/autologin = 0/' "$SETTINGS"
before=$(grep -c 'login user [0-9]* "watcher"' "$WORK/server.log")
# shellcheck disable=SC2086 # the dialog's "-server %" is two arguments
start parvela.scr -root "$login" "$sun" "$hide" ${server/\%/127.0.0.1:$PORT}
wait_log "^saver options: sunlight 0 trails 1 hide texts 1 login 1 server 127.0.0.1:$PORT\$" 10
wait_log '^Login OK$' 30
[ "$(grep -c 'login user [0-9]* "watcher"' "$WORK/server.log")" -gt "$before" ] ||
    fail "the saver did not log in to the server of its options"
kill -TERM "$PID"
wait_exit 10
[ "$(setting autologin)" = 0 ] && [ "$(setting port)" = 1 ] && [ "$(setting view_sunlight)" = 1 ] &&
    [ "$(setting saver_hide_texts)" = 0 ] || fail "the options went into the file: $(cat "$SETTINGS")"
echo "e2e saver screen: ok"
