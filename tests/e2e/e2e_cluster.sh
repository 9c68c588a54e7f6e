#!/usr/bin/env bash
# Three parvela-servers on one NATS cluster of three nodes share one world: headless clients
# (parvela.scr /t) on different servers see each other; texts between users of different
# servers land in the addressee's message log, once each, and the flight reaches the others;
# a second server with a node id that is live is refused.
# Usage: e2e_cluster.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
. "$(dirname "$0")/e2e_cluster_lib.sh"
e2e_setup "$1" "$2"
unset DISPLAY WAYLAND_DISPLAY

nats_cluster 3
# Each server on its own NATS node first, with the others to fall back on.
node_start one 1 "nats://127.0.0.1:$NATS_PORT_1,$NATS_URLS"
node_start two 2 "nats://127.0.0.1:$NATS_PORT_2,$NATS_URLS"
node_start three 3 "nats://127.0.0.1:$NATS_PORT_3,$NATS_URLS"
wait_in "$WORK/one.log" 'node 3 is in the cluster' 5
wait_in "$WORK/three.log" 'node 1 is in the cluster' 5

headless_on one alpha 10500000 45250000 # near Verona
headless_on two beta -70250000 -33500000 # near Santiago de Chile
headless_on three gamma 139700000 35700000 # near Tokyo
for u in alpha beta gamma; do
    wait_in "$WORK/$u/log" '^Login OK$' 15
done
# Every client knows the whole world: the three of them.
for u in alpha beta gamma; do
    wait_count "$WORK/$u/log" '^Put new user on the earth$' 3 10
done
grep -q '^Protocol error' "$WORK"/*/log && fail "a client saw a protocol error"

# Ids carry the node id in their high byte.
a=$(logged_id one alpha) b=$(logged_id two beta) g=$(logged_id three gamma)
[ $((a >> 24)) -eq 1 ] && [ $((b >> 24)) -eq 2 ] && [ $((g >> 24)) -eq 3 ] ||
    fail "ids $a $b $g do not carry their node ids"

# Scripted users write across servers: tom on one to beta on two, tia on three to alpha on
# one; a watcher on two sees both flights.
talker_start one tom 2350000 48850000 # Paris
talker_start three tia -0120000 51500000 # London
talker_start two wes 13400000 52500000 # Berlin
for u in alpha beta gamma; do
    wait_count "$WORK/$u/log" '^Put new user on the earth$' 6 10
done
talker_say tom beta "Hello beta from server one"
talker_say tia alpha "Hello alpha from server three"
tom=$(talker_id tom) tia=$(talker_id tia)
for pair in "beta $tom Hello beta from server one" "alpha $tia Hello alpha from server three"; do
    read -r u sender text <<<"$pair"
    for ((i = 0; i < 50; i++)); do
        message_logs "$WORK/$u/work" | grep -A1 -E "^[0-9/]+ [0-9:]+ from $sender " |
            grep -qF "$text" && break
        sleep 0.1
    done
    [ "$(message_logs "$WORK/$u/work" | grep -cF "$text")" -eq 1 ] ||
        fail "the text to $u did not land once in its message log"
done
wait_count "$WORK/wes.talk" "^flight $tom $b\$" 1 5
wait_count "$WORK/wes.talk" "^flight $tia $a\$" 1 5
# The addressee's server got the text itself, and no flight of it.
wait_in "$WORK/two.log" "text from user $tom of node 1 to user $b" 5

# A second server with a live node id is refused, and the world is unchanged.
if "$BIN/parvela-server" --listen 127.0.0.1:0 --cluster "$NATS_URLS" --node-id 2 \
    --cluster-credentials "$WORK/node2.creds" \
    2>"$WORK/duplicate.log"; then
    fail "a second server with node id 2 started"
fi
grep -q 'node id 2 is already live in the cluster' "$WORK/duplicate.log" ||
    fail "no clear refusal: $(cat "$WORK/duplicate.log")"
sleep 1
grep -q "^left $b\$" "$WORK/tom.talk" && fail "beta left the globe for a refused duplicate"

for u in alpha beta gamma; do
    headless_stop "$u"
done
echo "e2e cluster: ok"
