#!/usr/bin/env bash
# A server cut off from every NATS node: it sits in a network namespace of its own, joined to
# the host by a veth pair, and nftables in that namespace drops everything towards the host.
# Its users leave the other servers' globes, it keeps serving them alone (the others' users
# leave its own), and when the cut heals both sides merge again; no text arrives twice.
# Needs root (namespaces, nftables); skips (status 77) without.
# Usage: e2e_cluster_partition.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
. "$(dirname "$0")/e2e_cluster_lib.sh"
if [ "$(id -u)" -ne 0 ] || ! command -v nft >/dev/null || ! command -v ip >/dev/null; then
    echo "skipped: needs root, nft and ip"
    exit 77
fi
e2e_setup "$1" "$2"

# A private link of this test: 10.251.N.1 on the host, 10.251.N.2 in the namespace.
net=$(($$ % 250 + 1))
NS=pvcut$$
HOST_IF=pvh$$
partition_cleanup()
{
    local rc=$?
    # Under set -e the status replayed for e2e_cleanup would end this handler on a failure,
    # before the namespace is gone.
    set +e
    (exit $rc)
    e2e_cleanup
    ip netns del "$NS" 2>/dev/null || true
    ip link del "$HOST_IF" 2>/dev/null || true
}
trap partition_cleanup EXIT
ip netns add "$NS" || { echo "skipped: no network namespaces here"; exit 77; }
ip link add "$HOST_IF" type veth peer name pvn$$
ip link set pvn$$ netns "$NS"
ip addr add "10.251.$net.1/30" dev "$HOST_IF"
ip link set "$HOST_IF" up
ip netns exec "$NS" ip addr add "10.251.$net.2/30" dev pvn$$
ip netns exec "$NS" ip link set pvn$$ up
ip netns exec "$NS" ip link set lo up

NATS_HOST=10.251.$net.1
nats_cluster 3
node_start one 1 "nats://$NATS_HOST:$NATS_PORT_1,$NATS_URLS"
node_start two 2 "nats://$NATS_HOST:$NATS_PORT_2,$NATS_URLS"
WRAP=(ip netns exec "$NS")
node_start cut 3 "nats://$NATS_HOST:$NATS_PORT_3,$NATS_URLS"
talker_start cut cara -43200000 -22900000 # Rio de Janeiro
WRAP=()
talker_start one tom 2350000 48850000
talker_start two wes 13400000 52500000
cara=$(talker_id cara) tom=$(talker_id tom) wes=$(talker_id wes)
for t in tom wes; do wait_in "$WORK/$t.talk" "^joined $cara cara\$" 10; done
wait_in "$WORK/cara.talk" "^joined $tom tom\$" 10
talker_say tom cara "before the cut"
wait_in "$WORK/cara.talk" "^text from $tom: before the cut\$" 5

# The cut: nothing from the namespace reaches the host (so no NATS node either).
ip netns exec "$NS" nft -f - <<NFT
table inet cut {
    chain out { type filter hook output priority 0; ip daddr 10.251.$net.1 drop; }
}
NFT
cut=$SECONDS
for t in tom wes; do wait_in "$WORK/$t.talk" "^left $cara\$" 10; done
echo "cara left the other globes $((SECONDS - cut)) s after the cut"
wait_in "$WORK/cara.talk" "^left $tom\$" 10
wait_in "$WORK/cara.talk" "^left $wes\$" 10
wait_in "$WORK/cut.log" 'cluster: lost NATS' 10
talker_say tom cara "during the cut"

# The cut heals: both sides merge again.
ip netns exec "$NS" nft delete table inet cut
healed=$SECONDS
for t in tom wes; do wait_count "$WORK/$t.talk" "^joined $cara cara\$" 2 15; done
wait_count "$WORK/cara.talk" "^joined $tom tom\$" 2 15
wait_count "$WORK/cara.talk" "^joined $wes wes\$" 2 15
echo "merged again $((SECONDS - healed)) s after the cut healed"
talker_say tom cara "after the cut"
talker_say cara wes "after the cut, to wes"
wait_in "$WORK/cara.talk" "^text from $tom: after the cut\$" 5
wait_in "$WORK/wes.talk" "^text from $cara: after the cut, to wes\$" 5
sleep 1
for pair in "cara before the cut" "cara after the cut" "wes after the cut, to wes"; do
    read -r t text <<<"$pair"
    c=$(count_in "$WORK/$t.talk" "^text from [0-9]+: $text\$")
    [ "$c" -eq 1 ] || fail "$t got \"$text\" $c times"
done
[ "$(count_in "$WORK/cara.talk" '^text from [0-9]+: during the cut$')" -le 1 ] ||
    fail "the text sent during the cut arrived twice"
# Nobody joined twice without leaving in between.
for t in tom wes cara; do
    awk '$1 == "joined" { if (seen[$2]) dup = 1; seen[$2] = 1 } $1 == "left" { seen[$2] = 0 }
         END { exit dup }' "$WORK/$t.talk" || fail "$t was told of a join twice"
done
echo "e2e cluster partition: ok"
