# shellcheck shell=bash
# Helpers of the cluster tests, on top of e2e_lib.sh: a NATS cluster of real nats-server
# processes on free ports of 127.0.0.1, parvela-servers that share one world through it, and
# scripted users (e2e_talk) whose output lines are what they received. Source after e2e_lib.sh.

WRAP=()
# The servers' accounts that every NATS node of the tests includes.
NATS_EXAMPLE_ACCOUNTS=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../examples/nats" && pwd)/parvela-accounts.conf

# free_port: a TCP port of 127.0.0.1 that nobody listens on now.
free_port()
{
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# nats_cluster N: N nats-server nodes routed to each other over 127.0.0.1, taking clients on
# $NATS_HOST (default 127.0.0.1). NATS_PORT_<i> (client ports), NATS_ROUTE_<i>, NATS_URLS (every
# client URL, comma-separated), NATS_ROUTES. Unless NATS_AUTH=0, every node enforces the
# accounts that docs give the servers (nats_accounts), and its routes need a password too.
nats_cluster()
{
    local n=$1 i routes=
    NATS_URLS=
    for ((i = 1; i <= n; i++)); do
        printf -v "NATS_PORT_$i" '%s' "$(free_port)"
        printf -v "NATS_ROUTE_$i" '%s' "$(free_port)"
        local p=NATS_PORT_$i r=NATS_ROUTE_$i
        NATS_URLS+="${NATS_URLS:+,}${NATS_SCHEME:-nats}://${NATS_HOST:-127.0.0.1}:${!p}"
        routes+="${routes:+,}nats://127.0.0.1:${!r}"
    done
    NATS_ROUTES=$routes
    NATS_NODES=$n
    [ "${NATS_AUTH:-1}" = 0 ] || nats_accounts
    for ((i = 1; i <= n; i++)); do nats_start "$i"; done
    for ((i = 1; i <= n; i++)); do
        wait_in "$WORK/nats$i.log" 'Server is ready' 10
    done
}

# nats_accounts: the servers' accounts of examples/nats/parvela-accounts.conf, which every
# node includes (nodes 1 to 3: node N may publish only on subjects that end in N,
# parvela.world.N and parvela.node.*.N, and read only the world's and its own), with a fresh
# password each in the environment the file names, and a password for the routes. Each
# account's credentials file for --cluster-credentials is $WORK/node<N>.creds.
nats_accounts()
{
    local n pw
    ROUTE_PASSWORD=route-$RANDOM$RANDOM$RANDOM
    # NATS includes only paths beside the file that includes them.
    ln -sf "$NATS_EXAMPLE_ACCOUNTS" "$WORK/parvela-accounts.conf"
    NATS_ACCOUNTS=parvela-accounts.conf
    for n in 1 2 3; do
        pw=node$n-$RANDOM$RANDOM$RANDOM
        export "PARVELA_NODE${n}_PASSWORD=$pw"
        (umask 077 && printf 'user=node%s\npassword=%s\n' "$n" "$pw" >"$WORK/node$n.creds")
        if [ -n "${NATS_CA:-}" ]; then echo "ca=$NATS_CA" >>"$WORK/node$n.creds"; fi
    done
}

# nats_start I: (re)starts NATS node I on its ports, from its configuration file
# $WORK/nats<I>.conf. Its pid: NATS_PID_<i>.
nats_start()
{
    local p=NATS_PORT_$1 r=NATS_ROUTE_$1 conf=$WORK/nats$1.conf route_list= url
    local auth=${ROUTE_PASSWORD:+route:$ROUTE_PASSWORD@}
    for url in ${NATS_ROUTES//,/ }; do
        route_list+="${route_list:+, }\"nats-route://$auth${url#nats://}\""
    done
    {
        echo "server_name: parvela-nats-$1"
        echo "listen: \"${NATS_HOST:-127.0.0.1}:${!p}\""
        [ -n "${NATS_TLS_CERT:-}" ] &&
            echo "tls { cert_file: \"$NATS_TLS_CERT\", key_file: \"$NATS_TLS_KEY\" }"
        echo "cluster {"
        echo "  name: parvela-test"
        echo "  listen: \"127.0.0.1:${!r}\""
        [ -n "${ROUTE_PASSWORD:-}" ] &&
            echo "  authorization { user: route, password: \"$ROUTE_PASSWORD\" }"
        echo "  routes: [ $route_list ]"
        echo "}"
        [ -n "${NATS_ACCOUNTS:-}" ] && echo "include \"$NATS_ACCOUNTS\""
    } >"$conf"
    nats-server -c "$conf" >>"$WORK/nats$1.log" 2>&1 &
    PIDS+=("$!")
    printf -v "NATS_PID_$1" '%s' "$!"
}

# node_credentials NODE_ID: the --cluster-credentials option of that node's account (none with
# NATS_AUTH=0).
node_credentials()
{
    [ "${NATS_AUTH:-1}" = 0 ] || echo "--cluster-credentials $WORK/node$1.creds"
}

# node_start NAME NODE_ID URLS [OPTIONS...]: parvela-server NAME as cluster node NODE_ID on a
# free port (on its last port when it ran before, so that its clients find it again); its log
# is $WORK/NAME.log. Sets PORT_<NAME> and SPID_<NAME>. A command in the array WRAP (such as
# ip netns exec NS) runs it, as it does the talkers.
node_start()
{
    local name=$1 node=$2 urls=$3
    shift 3
    touch "$WORK/$name.log"
    local before port_var=PORT_$name
    before=$(wc -l <"$WORK/$name.log")
    # shellcheck disable=SC2046 # the option and its value, or nothing
    "${WRAP[@]}" "$BIN/parvela-server" --listen "127.0.0.1:${!port_var:-0}" --cities "$SHARE/cities.txt" --verbose \
        --cluster "$urls" --node-id "$node" $(node_credentials "$node") "$@" \
        >>"$WORK/$name.out" 2>>"$WORK/$name.log" &
    local pid=$!
    PIDS+=("$pid")
    printf -v "SPID_$name" '%s' "$pid"
    local i line=
    for ((i = 0; i < 100; i++)); do
        line=$(tail -n +$((before + 1)) "$WORK/$name.log" |
            grep -E 'listening on 127\.0\.0\.1:[0-9]+' || true)
        [ -n "$line" ] && break
        kill -0 "$pid" 2>/dev/null || fail "server $name did not start: $(tail -n 3 "$WORK/$name.log")"
        sleep 0.1
    done
    [ -n "$line" ] || fail "server $name did not listen within 10 s"
    printf -v "PORT_$name" '%s' "$(sed -E 's/.*listening on 127\.0\.0\.1:([0-9]+).*/\1/' <<<"$line")"
}

# node_kill NAME: SIGKILL, and waits for it.
node_kill()
{
    local var=SPID_$1
    kill -KILL "${!var}" 2>/dev/null || true
    wait "${!var}" 2>/dev/null || true
}

# headless_on SERVER NAME LONGITUDE LATITUDE: a headless client of server SERVER.
headless_on()
{
    local var=PORT_$1
    PORT=${!var}
    headless_start "$2" "$3" "$4"
}

# talker_start SERVER NAME LONGITUDE LATITUDE: a scripted user of server SERVER; its output is
# $WORK/NAME.talk, its commands go to talker_say.
talker_start()
{
    local var=PORT_$1 name=$2
    mkfifo "$WORK/$name.in"
    "${WRAP[@]}" "$BIN/e2e_talk" "${!var}" "$name" "$3" "$4" <>"$WORK/$name.in" >"$WORK/$name.talk" 2>&1 &
    PIDS+=("$!")
    printf -v "TPID_$name" '%s' "$!"
    wait_in "$WORK/$name.talk" '^login 0 id [0-9]+$' 10
}

# talker_say NAME ADDRESSEE TEXT
talker_say()
{
    echo "say $2 $3" >"$WORK/$1.in"
}

# talker_id NAME: the id the talker was given.
talker_id()
{
    sed -n 's/^login 0 id \([0-9]*\)$/\1/p' "$WORK/$1.talk" | tail -n 1
}

# logged_id SERVER NAME: the id server SERVER gave NAME at its last login.
logged_id()
{
    sed -n "s/.*login user \([0-9]*\) \"$2\" from .*/\1/p" "$WORK/$1.log" | tail -n 1
}
