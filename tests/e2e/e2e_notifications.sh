#!/usr/bin/env bash
# Desktop notifications: with a notification server of ours on a private session bus, a demo
# user's text that lands while the program's window has no focus raises one Notify (sender's
# nickname, the text, a default action); clicking it opens the incoming dialog; while the
# window has the focus a landing text raises none.
# Usage: e2e_notifications.sh BIN_DIR SHARE_DIR NOTIFY_SERVER
. "$(dirname "$0")/e2e_lib.sh"
gui_under_xvfb "$@"
e2e_setup "$1" "$2"
notify_server=$3

# The private session bus and the notification server on it.
dbus-daemon --session --nofork --print-address=1 >"$WORK/bus" 2>"$WORK/bus.log" &
PIDS+=($!)
for i in $(seq 50); do [ -s "$WORK/bus" ] && break; sleep 0.1; done
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$WORK/bus")
[ -n "$DBUS_SESSION_BUS_ADDRESS" ] || fail "no private session bus"
export DBUS_SESSION_BUS_ADDRESS
notes=$WORK/notes.tsv
: >"$notes"
"$notify_server" "$notes" 2>"$WORK/notify.log" &
NOTIFY_PID=$!
PIDS+=($NOTIFY_PID)
wait_in "$WORK/notify.log" '^notify_server: ready$' 5

# Demo users near alpha, writing to him every second or two.
cat >"$WORK/cities.txt" <<'EOT'
Dubai=55270000,25200000
Karachi=67000000,24860000
Mumbai=72880000,19080000
EOT
server_start 0 -- --demo-users 3 --demo-interval-scale 0.05 --cities "$WORK/cities.txt"
working_folder "$WORK/alpha"
settings_file "$XDG_CONFIG_HOME" alpha 58400000 23600000 "view_rotate = 0" \
    "view_automove_viewpoint = 0"
cd "$WORK/alpha"
start parvela
wait_log '^Login OK$' 30
find_window 'Parvela -login- user:[0-9]+ incoming:[0-9]+'
client=$WID

# Another window takes the focus: the next landing text notifies.
xmessage -name other other 2>/dev/null &
PIDS+=($!)
OTHER=
for i in $(seq 50); do
    OTHER=$(xdotool search --name '^other$' 2>/dev/null | head -n 1 || true)
    [ -n "$OTHER" ] && break
    sleep 0.1
done
[ -n "$OTHER" ] || fail "no other window"
xdotool windowfocus --sync "$OTHER"
wait_log '^notify: sent "Message from ' 40
wait_in "$notes" . 5
IFS=$'\t' read -r app icon summary body actions entry <"$notes"
[ "$app" = Parvela ] || fail "app name '$app'"
[ "$icon" = parvela ] || fail "icon '$icon'"
[[ "$summary" =~ ^Message\ from\ .+ ]] || fail "summary '$summary'"
[[ "$body" =~ ^(Hello\ from|Greetings\ from|.*\ says\ hi) ]] || fail "body '$body'"
[ "$actions" = default,Open ] || fail "actions '$actions'"
[ "$entry" = parvela ] || fail "desktop entry '$entry'"
echo "notified: $summary: $body"

# The click opens the incoming dialog.
n=$(count_in "$WORK/log" '^dialog button Send\(S\) at ')
kill -USR1 "$NOTIFY_PID"
wait_log '^notify: [0-9]+ clicked \(default\)$' 10
for ((i = 0; i < 50; i++)); do
    [ "$(count_in "$WORK/log" '^dialog button Send\(S\) at ')" -gt "$n" ] && break
    sleep 0.1
done
[ "$(count_in "$WORK/log" '^dialog button Send\(S\) at ')" -gt "$n" ] ||
    fail "the click did not open the incoming dialog"

# With the focus on the program a landing text raises no notification.
xdotool windowfocus --sync "$client"
sleep 0.3
sent=$(count_in "$WORK/log" '^notify: sent ')
quiet=$(count_in "$WORK/log" '^notify: none \(focused\)$')
for ((i = 0; i < 300; i++)); do
    [ "$(count_in "$WORK/log" '^notify: none \(focused\)$')" -gt "$quiet" ] && break
    sleep 0.1
done
[ "$(count_in "$WORK/log" '^notify: none \(focused\)$')" -gt "$quiet" ] ||
    fail "no text landed while focused"
[ "$(count_in "$WORK/log" '^notify: sent ')" -eq "$sent" ] || fail "notified while focused"
[ "$(wc -l <"$notes")" -eq "$sent" ] || fail "the server got $(wc -l <"$notes") notifications, the program sent $sent"
echo "notifications: ok ($sent sent)"
