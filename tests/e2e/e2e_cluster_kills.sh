#!/usr/bin/env bash
# NATS nodes die while texts cross a world of three parvela-servers on three NATS nodes: in
# each round three scripted users, one on each server, write to each other (tom to wes, wes to
# tia, tia to tom, TEXTS texts in all), a NATS node is killed with SIGKILL in the middle of it
# and started again; every text must arrive once, none lost, none twice. Prints the totals.
# Usage: e2e_cluster_kills.sh BIN_DIR SHARE_DIR [KILLS [TEXTS]]   (default 4 kills, 252 texts)
# NATS_AUTH=0 runs it without NATS accounts (for a server build that has none).
. "$(dirname "$0")/e2e_lib.sh"
. "$(dirname "$0")/e2e_cluster_lib.sh"
e2e_setup "$1" "$2"
unset DISPLAY WAYLAND_DISPLAY
kills=${3:-4}
per_user=$(((${4:-252} + 2) / 3))

nats_cluster 3
flood=(--rate 1000 --burst 10000)
node_start one 1 "nats://127.0.0.1:$NATS_PORT_1,$NATS_URLS" "${flood[@]}"
node_start two 2 "nats://127.0.0.1:$NATS_PORT_2,$NATS_URLS" "${flood[@]}"
node_start three 3 "nats://127.0.0.1:$NATS_PORT_3,$NATS_URLS" "${flood[@]}"
wait_in "$WORK/one.log" 'node 3 is in the cluster' 5
talker_start one tom 2350000 48850000
talker_start two wes 13400000 52500000
talker_start three tia -120000 51500000
for t in tom wes tia; do
    for u in tom wes tia; do
        [ "$t" = "$u" ] || wait_in "$WORK/$t.talk" "^joined [0-9]+ $u\$" 10
    done
done
declare -A id=([tom]=$(talker_id tom) [wes]=$(talker_id wes) [tia]=$(talker_id tia))
pairs=("tom wes" "wes tia" "tia tom")

# writes FROM TO ROUND: FROM's texts of the round, a few milliseconds apart.
writes()
{
    local i
    for ((i = 1; i <= per_user; i++)); do
        echo "say $2 k$3 n$i" >"$WORK/$1.in"
        sleep 0.008
    done
}

# arrived TO FROM ROUND: "unique total" of FROM's texts of the round in TO's output.
arrived()
{
    grep -E "^text from ${id[$2]}: k$3 n[0-9]+\$" "$WORK/$1.talk" |
        awk '{ total++; if (!seen[$0]++) unique++ } END { print unique + 0, total + 0 }'
}

lost=0 doubled=0 sent=0
for ((k = 1; k <= kills; k++)); do
    victim=$(((k - 1) % 3 + 1))
    writers=()
    for pair in "${pairs[@]}"; do
        read -r from to <<<"$pair"
        writes "$from" "$to" "$k" &
        writers+=("$!")
    done
    sleep 0.3
    pid=NATS_PID_$victim
    kill -KILL "${!pid}"
    wait "${!pid}" 2>/dev/null || true
    wait "${writers[@]}"
    ready=$(count_in "$WORK/nats$victim.log" 'Server is ready')
    nats_start "$victim"
    wait_count "$WORK/nats$victim.log" 'Server is ready' $((ready + 1)) 10
    sent=$((sent + 3 * per_user))
    # Every text of the round, or 15 s.
    for ((w = 0; w < 150; w++)); do
        all=1
        for pair in "${pairs[@]}"; do
            read -r from to <<<"$pair"
            read -r unique _ <<<"$(arrived "$to" "$from" "$k")"
            [ "$unique" -ge "$per_user" ] || all=0
        done
        [ $all -eq 1 ] && break
        sleep 0.1
    done
    sleep 0.5 # a late second copy
    round_lost=0 round_doubled=0
    for pair in "${pairs[@]}"; do
        read -r from to <<<"$pair"
        read -r unique total <<<"$(arrived "$to" "$from" "$k")"
        round_lost=$((round_lost + per_user - unique))
        round_doubled=$((round_doubled + total - unique))
    done
    echo "kill $k (NATS node $victim): $((3 * per_user)) texts, $round_lost lost, $round_doubled twice"
    lost=$((lost + round_lost)) doubled=$((doubled + round_doubled))
done
for s in one two three; do
    grep -h 'dropped: ' "$WORK/$s.log" || true
done
echo "cluster kills: $kills NATS nodes killed, $sent texts, $lost lost, $doubled twice"
[ $lost -eq 0 ] && [ $doubled -eq 0 ] || fail "$lost texts lost and $doubled twice"
echo "e2e cluster kills: ok"
