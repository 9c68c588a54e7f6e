#!/usr/bin/env bash
# Two headless clients (parvela.scr /t) and the real parvela-server: they log in and see each
# other; after the server is killed and started again they reconnect and log in again by
# themselves; a demo user's text reaches one of them and lands in its message log.
# Usage: e2e_headless.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$1" "$2"
unset DISPLAY WAYLAND_DISPLAY

# No demo users at first, so each client's markers are exactly the two real users.
server_start 0
headless_start alpha 10500000 45250000  # near Verona
headless_start beta -70250000 -33500000 # near Santiago de Chile
for u in alpha beta; do
    wait_in "$WORK/$u/log" '^Login OK$' 15
done
wait_in "$WORK/server.log" 'login user [0-9]+ "alpha" from 127\.0\.0\.1:[0-9]+ at 10500000,45250000'
wait_in "$WORK/server.log" 'login user [0-9]+ "beta" from 127\.0\.0\.1:[0-9]+ at -70250000,-33500000'
for u in alpha beta; do
    wait_count "$WORK/$u/log" '^Put new user on the earth$' 2 10
done
grep -q '^Protocol error' "$WORK"/*/log && fail "a client saw a protocol error"

# A server that dies: both notice, and come back on their own once it is there again.
server_stop KILL
for u in alpha beta; do
    wait_in "$WORK/$u/log" '^Network down!$' 5
done
# Now with demo users that write to real users every second or two.
server_start "$PORT" --demo-users 3 --demo-interval-scale 0.05
restarted=$SECONDS
for u in alpha beta; do
    wait_count "$WORK/$u/log" '^Login OK$' 2 15
done
echo "logged in again after $((SECONDS - restarted)) s"
[ $((SECONDS - restarted)) -le 15 ] || fail "the clients took more than 15 s to log in again"

# A demo user's text to one of them: the server hands it over, the client logs it.
wait_in "$WORK/server.log" 'demo user [0-9]+ wrote to user [0-9]+' 10
declare -A folder_of=([$(user_id alpha)]=alpha [$(user_id beta)]=beta)
logged=
for ((i = 0; i < 50; i++)); do
    while read -r sender addressee; do
        u=${folder_of[$addressee]:-}
        [ -n "$u" ] || continue
        # The record's first line names the sender; the next holds the text.
        if message_logs "$WORK/$u/work" | grep -A1 -E "^[0-9/]+ [0-9:]+ from $sender " |
            grep -qE '^(Hello from|Greetings from|.* says hi)'; then
            logged="$u from $sender"
            break
        fi
    done < <(sed -n 's/.*demo user \([0-9]*\) wrote to user \([0-9]*\) .*/\1 \2/p' \
        "$WORK/server.log")
    [ -n "$logged" ] && break
    sleep 0.2
done
[ -n "$logged" ] || fail "no demo text reached a message log"
echo "message log of $logged:"
message_logs "$WORK/${logged%% *}/work" | head -n 3

for u in alpha beta; do
    headless_stop "$u"
done
server_stop TERM
wait_in "$WORK/server.log" 'stopping on signal 15' 1
echo "e2e headless: ok"
