#!/usr/bin/env bash
# Faults of a world of three parvela-servers on three NATS nodes: a server killed with SIGKILL
# has its users leave everywhere within 10 s, and they come back when it starts again, with ids
# it never gave before; a NATS node killed with SIGKILL does not stop the texts for longer
# than 5 s, none arrives twice, and nobody leaves the globe meanwhile.
# Usage: e2e_cluster_faults.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
. "$(dirname "$0")/e2e_cluster_lib.sh"
e2e_setup "$1" "$2"
unset DISPLAY WAYLAND_DISPLAY

nats_cluster 3
node_start one 1 "nats://127.0.0.1:$NATS_PORT_1,$NATS_URLS"
node_start two 2 "nats://127.0.0.1:$NATS_PORT_2,$NATS_URLS"
node_start three 3 "nats://127.0.0.1:$NATS_PORT_3,$NATS_URLS" --demo-users 2
wait_in "$WORK/one.log" 'node 3 is in the cluster' 5
talker_start one tom 2350000 48850000
talker_start two wes 13400000 52500000
headless_on three gamma 139700000 35700000
wait_in "$WORK/gamma/log" '^Login OK$' 15
wait_in "$WORK/tom.talk" '^joined [0-9]+ gamma$' 10
wait_in "$WORK/wes.talk" '^joined [0-9]+ gamma$' 10
gamma=$(logged_id three gamma)
demo=$(sed -n 's/.*demo user \([0-9]*\) ".*" joined/\1/p' "$WORK/three.log" | head -n 1)

# ---- a server dies: its users leave the others' globes, and come back after its restart
node_kill three
killed=$SECONDS
for t in tom wes; do
    wait_in "$WORK/$t.talk" "^left $gamma\$" 10
done
echo "gamma left the other servers after $((SECONDS - killed)) s"
[ $((SECONDS - killed)) -le 10 ] || fail "gamma took more than 10 s to leave"
node_start three 3 "$NATS_URLS" --demo-users 2
wait_count "$WORK/gamma/log" '^Login OK$' 2 15
for t in tom wes; do
    wait_count "$WORK/$t.talk" '^joined [0-9]+ gamma$' 2 10
done
again=$(logged_id three gamma)
[ $((again >> 24)) -eq 3 ] || fail "gamma's new id $again is not of node 3"
[ "$again" -gt "$gamma" ] || fail "node 3 gave id $again again (its last run gave up to $gamma)"
newest_demo=$(sed -n 's/.*demo user \([0-9]*\) ".*" joined/\1/p' "$WORK/three.log" | tail -n 1)
[ "$newest_demo" -gt "$gamma" ] && [ "$demo" -lt "$gamma" ] ||
    fail "the restarted server's demo users ($newest_demo) reuse old ids"

# A text to the user who left is dropped, on his old server's behalf as on one server.
tom=$(talker_id tom) wes=$(talker_id wes)
echo "sayid $gamma to the gamma who left" >"$WORK/tom.in"
wait_in "$WORK/one.log" "dropped SendText from user $tom: no user $gamma\$" 5

# ---- a NATS node dies: texts go on within 5 s, each arrives once, nobody leaves
node_pid=NATS_PID_1
kill -KILL "${!node_pid}"
for ((n = 1; n <= 10; n++)); do
    talker_say tom wes "after the NATS node died, text $n"
    talker_say wes tom "back after the NATS node died, text $n"
    sleep 0.5
done
for n in 10 9; do
    wait_in "$WORK/wes.talk" "^text from $tom: after the NATS node died, text $n\$" 5
    wait_in "$WORK/tom.talk" "^text from $wes: back after the NATS node died, text $n\$" 5
done
for ((n = 1; n <= 10; n++)); do
    for t in tom wes; do
        c=$(count_in "$WORK/$t.talk" "^text from .* died, text $n\$")
        [ "$c" -le 1 ] || fail "$t got text $n $c times"
    done
done
grep -q "^left $wes\$" "$WORK/tom.talk" && fail "wes left tom's globe while NATS reconnected"
grep -q "^left $tom\$" "$WORK/wes.talk" && fail "tom left wes's globe while NATS reconnected"
# Server one was on that node (its first URL) and moved to another.
wait_in "$WORK/one.log" 'cluster: lost NATS' 1
grep -E "cluster: connected to NATS" "$WORK/one.log" | tail -n 1
echo "texts that arrived: $(count_in "$WORK/wes.talk" "^text from .* died") to wes, $(count_in "$WORK/tom.talk" "^text from .* died") to tom, of 10 each"

headless_stop gamma
echo "e2e cluster faults: ok"
