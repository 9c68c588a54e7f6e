#!/usr/bin/env bash
# What a failed attempt met is on the status line, where the user looks, also with the status
# lines switched off (View > Verbose): a host that does not resolve, a port where nothing
# listens, with TLS off and on (TLS changes nothing of what a refused connect is, and no box
# comes up). (The time-outs are the session's own timers, shown by its unit tests.)
# Usage: e2e_connection_problems.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
gui_under_xvfb "$@"
e2e_setup "$1" "$2"

# A port of 127.0.0.1 where nothing listens: one the kernel gave out and took back.
closed_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# Each case: host, port, use_tls, the problem the session keeps.
cases=(
    "nohost.invalid|40000|-1|host not found: nohost.invalid (port 40000)"
    "127.0.0.1|$closed_port|-1|connection refused by 127.0.0.1:$closed_port"
    "127.0.0.1|$closed_port|1|connection refused by 127.0.0.1:$closed_port"
)
working_folder "$WORK/client"
n=0
for c in "${cases[@]}"; do
    IFS='|' read -r host port use_tls problem <<<"$c"
    n=$((n + 1))
    PORT=$port settings_file "$XDG_CONFIG_HOME" someone 10000000 20000000 \
        "view_verbose = 0" "view_rotate = 0" "view_automove_viewpoint = 0" "use_tls = $use_tls"
    sed -i "s/^host = .*/host = \"$host\"/" "$XDG_CONFIG_HOME/parvela/settings.toml"
    cd "$WORK/client"
    start parvela
    # The debug line "session: trying ADDR" may come first: wait for the problem itself.
    for ((i = 0; i < 300; i++)); do
        grep -qxF "session: $problem" "$WORK/log" && break
        sleep 0.1
    done
    grep -qxF "session: $problem" "$WORK/log" || fail "$host:$port: $(grep '^session: ' "$WORK/log")"
    find_window "Parvela -.*"
    sleep 0.5
    # The status line (0,10 of the drawing area) in yellow, as wide as the problem's text: far
    # wider than the state alone.
    area_shot "case$n"
    convert "$WORK/case$n.png" -crop "640x16+0+10" +repage \
        -fx '(r > 0.7 && g > 0.7 && b < 0.3) ? 1 : 0' "$WORK/yellow$n.png"
    width=$(convert "$WORK/yellow$n.png" -trim -format '%w' info: 2>/dev/null || echo 0)
    [ "$width" -gt 250 ] || fail "$host:$port: a status line $width pixels wide, not '$problem'"
    if [ "$use_tls" = 1 ] && ! grep -q '^TLS: to ' "$WORK/log"; then
        fail "$host:$port: not tried over TLS"
    fi
    if grep -qiE 'does not offer TLS|Use TLS|^Parvela: ' "$WORK/log"; then
        fail "$host:$port: $(grep -iE 'TLS|^Parvela: ' "$WORK/log")"
    fi
    kill -TERM "$PID"
    wait_exit 10
done
echo "e2e connection problems: ok"
