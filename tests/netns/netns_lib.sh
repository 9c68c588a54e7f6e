# shellcheck shell=bash
# A test bed of hosts in network namespaces of their own, with real delay, loss and partitions
# between them, for the tests and benchmarks that need a network unlike loopback.
#
# Every host hangs on one bridge (br0) in the bed's wire namespace by a veth pair; its end in
# the host is eth0 at 10.77.0.N/24. This kernel has no netem, so a delayed host's veth goes to
# a bridge of its own with a tap device A instead, a vde_switch hub holds A, and wirefilter
# joins the hub to a second tap B on br0: every frame to or from the host passes wirefilter,
# which delays each direction. Loss and partitions are nftables rules of the bridge family in
# the wire namespace, so the hosts see a link that drops frames, never a local error.
#
#   netns_usable || skip          root, ip, nft, vde_switch, wirefilter, ping, taps
#   netns_bed DIR                 the wire namespace; DIR holds the switches' sockets and logs
#   netns_host NAME N [DELAY]     host NAME at 10.77.0.N; DELAY as wirefilter takes it (100+20:
#                                 100 ms +- 20 ms each way); sets NS_<NAME> for ip netns exec
#   netns_loss NAME PERCENT       drop PERCENT % of the frames each way of NAME's link
#   netns_cut NAME / netns_heal NAME
#   netns_clear NAME loss|cut     takes netns_loss's or netns_cut's rules away
#   netns_rtt NAME ADDRESS COUNT  round trips: "p50 p99 lost" in ms
#   netns_cleanup                 ends every process in the bed's namespaces, removes them
# The namespaces carry this shell's pid (pvn<PID>-...); netns_bed first removes those of runs
# whose shell is gone (a run killed with SIGKILL cannot clean up).

declare -F fail >/dev/null || fail() { echo "FAIL: $*" >&2; exit 1; }

NETNS_WIRE=
NETNS_HOSTS=()
NETNS_SUBNET=10.77.0

# netns_usable: 0 when this machine can hold the bed, else 1 after printing why not.
netns_usable()
{
    local c
    if [ "$(id -u)" -ne 0 ]; then
        echo "needs root (network namespaces, taps, nftables)"
        return 1
    fi
    for c in ip nft vde_switch wirefilter ping setsid; do
        command -v "$c" >/dev/null || {
            echo "needs $c (scripts/install-deps.sh)"
            return 1
        }
    done
    [ -c /dev/net/tun ] || {
        echo "needs /dev/net/tun for tap devices"
        return 1
    }
    local probe=pvn$$-probe ok=0
    ip netns add "$probe" 2>/dev/null || {
        echo "cannot make network namespaces here"
        return 1
    }
    ip -n "$probe" tuntap add probe mode tap 2>/dev/null || ok=1
    ip netns del "$probe"
    [ $ok -eq 0 ] || echo "cannot make tap devices here"
    return $ok
}

# netns_kill_all NS: SIGKILL to every process in namespace NS (all of them the bed's own).
netns_kill_all()
{
    local pid
    for pid in $(ip netns pids "$1" 2>/dev/null); do
        kill -KILL "$pid" 2>/dev/null || true
    done
}

# netns_sweep: the namespaces of earlier beds whose shell no longer runs.
netns_sweep()
{
    local ns pid
    for ns in $(ip netns list 2>/dev/null | sed -n 's/^\(pvn[0-9]*-[a-z0-9]*\).*/\1/p'); do
        pid=${ns#pvn}
        pid=${pid%%-*}
        kill -0 "$pid" 2>/dev/null && continue
        netns_kill_all "$ns"
        ip netns del "$ns" 2>/dev/null || true
    done
}

# netns_bed DIR
netns_bed()
{
    NETNS_DIR=$1
    mkdir -p "$NETNS_DIR"
    netns_sweep
    NETNS_WIRE=pvn$$-wire
    ip netns add "$NETNS_WIRE"
    ip -n "$NETNS_WIRE" link set lo up
    # No IPv6 chatter (router solicitations, DAD) through the filters of the test's links.
    ip netns exec "$NETNS_WIRE" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 \
        net.ipv6.conf.default.disable_ipv6=1
    ip -n "$NETNS_WIRE" link add br0 type bridge
    ip -n "$NETNS_WIRE" link set br0 up
}

# netns_host NAME N [DELAY]
netns_host()
{
    local name=$1 address=$NETNS_SUBNET.$2 delay=${3:-} ns=pvn$$-$1 w=$NETNS_WIRE
    ip netns add "$ns"
    NETNS_HOSTS+=("$ns")
    printf -v "NS_$name" '%s' "$ns"
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 \
        net.ipv6.conf.default.disable_ipv6=1
    ip -n "$ns" link set lo up
    ip -n "$w" link add "$name" type veth peer name eth0 netns "$ns"
    ip -n "$ns" addr add "$address/24" dev eth0
    ip -n "$ns" link set eth0 up
    if [ -z "$delay" ]; then
        ip -n "$w" link set "$name" master br0 up
        return 0
    fi
    ip -n "$w" link add "$name-br" type bridge
    ip -n "$w" tuntap add "$name-a" mode tap
    ip -n "$w" tuntap add "$name-b" mode tap
    ip -n "$w" link set "$name" master "$name-br" up
    ip -n "$w" link set "$name-a" master "$name-br" up
    ip -n "$w" link set "$name-b" master br0 up
    ip -n "$w" link set "$name-br" up
    local switch=$NETNS_DIR/$name.switch i
    ip netns exec "$w" vde_switch --daemon --hub --tap "$name-a" --sock "$switch" \
        </dev/null >"$NETNS_DIR/$name.switch.log" 2>&1
    for ((i = 0; i < 50; i++)); do
        [ -S "$switch/ctl" ] && break
        sleep 0.1
    done
    [ -S "$switch/ctl" ] || fail "vde_switch for $name did not start: $(cat "$NETNS_DIR/$name.switch.log")"
    # wirefilter reads commands on its standard input and ends at its end, hence the sleep;
    # its own plugs join the two ends (dpipe between them damages frames).
    ip netns exec "$w" setsid -f sh -c \
        "sleep infinity | exec wirefilter -v '$switch:tap://$name-b' -d '$delay'" \
        </dev/null >"$NETNS_DIR/$name.wire.log" 2>&1
}

# netns_rule NAME FAULT RULES...: the bridge table FAULT_NAME in the wire namespace with one
# forward chain of RULES (each a line).
netns_rule()
{
    local name=$1 fault=$2
    shift 2
    {
        echo "table bridge ${fault}_$name {"
        echo "    chain links {"
        echo "        type filter hook forward priority 0;"
        printf '        %s\n' "$@"
        echo "    }"
        echo "}"
    } | ip netns exec "$NETNS_WIRE" nft -f -
}

netns_loss()
{
    netns_rule "$1" loss "iifname \"$1\" numgen random mod 100 < $2 drop" \
        "oifname \"$1\" numgen random mod 100 < $2 drop"
}

netns_cut()
{
    netns_rule "$1" cut "iifname \"$1\" drop" "oifname \"$1\" drop"
}

netns_heal()
{
    netns_clear "$1" cut
}

# netns_clear NAME FAULT: takes the rules of netns_loss (FAULT loss) or netns_cut (cut) away.
netns_clear()
{
    ip netns exec "$NETNS_WIRE" nft delete table bridge "${2}_$1"
}

# netns_rtt NAME ADDRESS COUNT: COUNT pings 20 ms apart after one that fills the ARP caches.
netns_rtt()
{
    local ns=pvn$$-$1
    ip netns exec "$ns" ping -n -q -c 1 -W 3 "$2" >/dev/null 2>&1 || true
    ip netns exec "$ns" ping -n -i 0.02 -c "$3" -W 2 "$2" 2>/dev/null |
        sed -n 's/.* time=\([0-9.]*\) ms$/\1/p' | sort -n |
        awk -v count="$3" '{ t[NR] = $1 }
            END {
                if (NR == 0) { print "- - " count; exit }
                printf "%.1f %.1f %d\n", t[int(0.5 * (NR - 1)) + 1], t[int(0.99 * (NR - 1) + 0.5) + 1], count - NR
            }'
}

netns_cleanup()
{
    local ns
    for ns in "${NETNS_HOSTS[@]}" $NETNS_WIRE; do
        netns_kill_all "$ns"
    done
    for ns in "${NETNS_HOSTS[@]}" $NETNS_WIRE; do
        ip netns del "$ns" 2>/dev/null || true
    done
    NETNS_HOSTS=()
    NETNS_WIRE=
}
