#!/usr/bin/env bash
# A world of two parvela-servers on NATS nodes that enforce the servers' accounts of
# examples/nats, over TLS, and NATS clients that are not servers (cluster_forge): one without
# an account is not let in, and an account may not publish on another server's subjects. What
# the account of node 3, which no server runs, or a stolen account of a live server publishes
# to speak for others is dropped: a text to a user of server one "from" another of its users,
# a text, flight and announcement of a node that is not live, a message whose body names
# another node than its subject, a leave of a user of server two, 4,995 users in a list nobody
# asked for, 300 garbage bodies. The servers' own texts still go through, once each; a server
# whose password is wrong does not start, and no password is in any log.
# Usage: e2e_cluster_hostile.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
. "$(dirname "$0")/e2e_cluster_lib.sh"
e2e_setup "$1" "$2"
unset DISPLAY WAYLAND_DISPLAY

tls_identity nats
NATS_SCHEME=tls NATS_TLS_CERT=$WORK/nats.crt NATS_TLS_KEY=$WORK/nats.key NATS_CA=$WORK/nats.crt
nats_cluster 2
node_start one 1 "tls://127.0.0.1:$NATS_PORT_1,$NATS_URLS"
node_start two 2 "tls://127.0.0.1:$NATS_PORT_2,$NATS_URLS"
wait_in "$WORK/one.log" 'node 2 is in the cluster' 5
grep -q 'cluster: connected to NATS at tls://' "$WORK/one.log" || fail "server one is not on TLS"
talker_start one tom 2350000 48850000
talker_start one ann -3700000 40420000
talker_start two wes 13400000 52500000
wait_in "$WORK/tom.talk" '^joined [0-9]+ wes$' 10
tom=$(talker_id tom) ann=$(talker_id ann) wes=$(talker_id wes)

# forge ACCOUNT COMMANDS: cluster_forge as that account ("-": none); its output in
# $WORK/forge.out.
forge()
{
    local creds=$WORK/$1.creds
    [ "$1" = - ] && creds=-
    "$BIN/cluster_forge" "tls://127.0.0.1:$NATS_PORT_1" "$creds" "$WORK/nats.crt" \
        <<<"$2" >"$WORK/forge.out" 2>&1 || true
}

# ---- NATS keeps out whoever has no account, and an account's publishes as another server
forge - "text parvela.node.1.2 2 1 $ann $tom no account"
grep -q '^refused: .*[Aa]uthorization' "$WORK/forge.out" ||
    fail "NATS let a client without an account in: $(cat "$WORK/forge.out")"
forge node3 "text parvela.node.1.2 2 1 $ann $tom as node two"
grep -q '^nats error: .*[Pp]ermissions [Vv]iolation' "$WORK/forge.out" ||
    fail "NATS let node 3 publish as node 2: $(cat "$WORK/forge.out")"
forge node3 "left parvela.world.2 2 1 1 $wes"
grep -q '^nats error: .*[Pp]ermissions [Vv]iolation' "$WORK/forge.out" ||
    fail "NATS let node 3 publish a leave as node 2: $(cat "$WORK/forge.out")"

# ---- node 3, an account with no server: what it publishes is dropped
forge node3 "text parvela.node.1.3 3 abc $ann $tom node three text
text parvela.node.1.3 3 abc 50331649 $tom from its own user
flight parvela.world.3 3 abc 50331649 $tom
announce parvela.world.3 3 abc node three announces
text parvela.node.1.3 2 1 $wes $tom claims node two
left parvela.world.3 2 1 1 $wes
ghosts parvela.node.1.3 3 abc 4995
garbage parvela.world.3 150
garbage parvela.node.1.3 150"
grep -q '^connected$' "$WORK/forge.out" || fail "node 3's account was not let in"
grep -q 'nats error' "$WORK/forge.out" && fail "node 3 may not publish there: $(cat "$WORK/forge.out")"
wait_in "$WORK/one.log" 'cluster: dropped a text of node 3: not the live server of that id' 5
wait_in "$WORK/one.log" 'cluster: dropped an? (flight|announcement) of node 3' 5
wait_in "$WORK/one.log" "cluster: dropped a message that claims node 2 on node 3's subject" 5

# ---- a stolen account of server two, with its live instance copied from its heartbeats
forge node2 "instance 2
text parvela.node.1.2 2 live $ann $tom from ann by way of node two
ghosts parvela.node.1.2 2 live 4995
garbage parvela.node.1.2 300"
grep -q '^instance 2 ' "$WORK/forge.out" || fail "no heartbeat of node 2: $(cat "$WORK/forge.out")"
wait_in "$WORK/one.log" "cluster: dropped a text of node 2 from user $ann of another server" 5
wait_in "$WORK/one.log" 'cluster: dropped a list from node 2 that was not asked for' 5

# The servers live on, their world unchanged, and their own texts pass once each.
for s in one two; do
    pid=SPID_$s
    kill -0 "${!pid}" 2>/dev/null || fail "server $s died"
done
talker_say tom wes "tom to wes after the attacks"
talker_say wes tom "wes to tom after the attacks"
wait_in "$WORK/wes.talk" "^text from $tom: tom to wes after the attacks\$" 5
wait_in "$WORK/tom.talk" "^text from $wes: wes to tom after the attacks\$" 5
sleep 0.5
for t in tom wes; do
    [ "$(count_in "$WORK/$t.talk" '^text from ')" -eq 1 ] ||
        fail "$t got other texts: $(grep '^text from ' "$WORK/$t.talk")"
done
grep -q '^system node three' "$WORK/tom.talk" && fail "tom was shown node 3's announcement"
grep -q '^flight 50331649 ' "$WORK/tom.talk" && fail "tom was shown node 3's flight"
grep -q "^left $wes\$" "$WORK/tom.talk" && fail "a forged leave took wes off tom's globe"
grep -q ' ghost' "$WORK/tom.talk" && fail "ghosts reached tom's globe"
[ "$(count_in "$WORK/tom.talk" '^joined ')" -le 3 ] || fail "tom was told of users nobody has"
# A server with a wrong password is not let in, and says why.
sed 's/^password=.*/password=wrong/' "$WORK/node3.creds" >"$WORK/wrong.creds"
chmod 600 "$WORK/wrong.creds"
if "$BIN/parvela-server" --listen 127.0.0.1:0 --cluster "$NATS_URLS" --node-id 3 \
    --cluster-credentials "$WORK/wrong.creds" 2>"$WORK/wrong.log"; then
    fail "a server with a wrong password started"
fi
grep -q "refuses this server's account (Authorization Violation)" "$WORK/wrong.log" ||
    fail "no clear refusal: $(cat "$WORK/wrong.log")"
grep -q 'password=\|wrong$' "$WORK/wrong.log" && fail "the server logged its credentials"
grep -h -q -- "$(sed -n 's/^password=//p' "$WORK/node1.creds")" "$WORK"/*.log "$WORK"/*.out &&
    fail "a password is in a log"
echo "e2e cluster hostile: ok"
