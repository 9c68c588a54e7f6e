#!/usr/bin/env bash
# The living demo: a local parvela-server with demo users on 127.0.0.1, and the client in the
# build's working folder pointed at it; the server stops when the client ends. The server also
# listens for TLS beside the plain port, with a self-signed certificate made once in the build
# folder unless one is given; the client talks plain to localhost unless "Use TLS" is on.
# Usage: scripts/run-demo.sh [BUILD_DIR]       (run.sh calls it after building; default build)
#
# The settings file is never written here. The client's defaults (host "localhost", port
# 40000) already name this server, so a first run needs nothing; when the demo runs on another
# port and the settings name no server, the client is given the demo's for the run
# (PARVELA_SERVER); settings that name another server than the demo's plain or TLS port are
# left as they are, with a note.
#
# Environment: PARVELA_DEMO_PORT (default 40000), PARVELA_DEMO_USERS (default 40),
# PARVELA_DEMO_LOG (the server's log, default BUILD_DIR/parvela-server.log),
# PARVELA_DEMO_TLS_PORT (default the plain port + 1; 0: any free one) and PARVELA_DEMO_TLS_CERT
# with PARVELA_DEMO_TLS_KEY (PEM files; default BUILD_DIR/demo-tls/cert.pem and key.pem, made
# here when missing).
set -euo pipefail
build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
bin=$build/bin
share=$build/share
port=${PARVELA_DEMO_PORT:-40000}
users=${PARVELA_DEMO_USERS:-40}
log=${PARVELA_DEMO_LOG:-$build/parvela-server.log}
tls_port=${PARVELA_DEMO_TLS_PORT:-$((port + 1))}
tls_cert=${PARVELA_DEMO_TLS_CERT:-}
tls_key=${PARVELA_DEMO_TLS_KEY:-}

for f in "$bin/parvela" "$bin/parvela-server" "$share/cities.txt"; do
    [ -e "$f" ] || { echo "run-demo: $f is missing; build first (./run.sh does)" >&2; exit 1; }
done

# The settings the client will read: the demo's server for the run when they name none, a note
# when they name another server than either of the demo's ports (the TLS one as asked for:
# with PARVELA_DEMO_TLS_PORT=0 it is not known yet).
settings=${XDG_CONFIG_HOME:-$HOME/.config}/parvela/settings.toml
host= client_port=
if [ -f "$settings" ]; then
    host=$(sed -n 's/^host = "\(.*\)"$/\1/p' "$settings" | tail -n 1)
    client_port=$(sed -n 's/^port = \([0-9]*\)$/\1/p' "$settings" | tail -n 1)
fi
if [ -z "$host" ] && [ -z "$client_port" ]; then
    [ "$port" = 40000 ] || export PARVELA_SERVER=127.0.0.1:$port
else
    host=${host:-localhost} client_port=${client_port:-40000}
    case "$host" in
    localhost | 127.0.0.1) ;;
    *) other=1 ;;
    esac
    if [ -n "${other:-}" ] || { [ "$client_port" != "$port" ] && [ "$client_port" != "$tls_port" ]; }; then
        tls_said="TLS $tls_port"
        [ "$tls_port" != 0 ] || tls_said="TLS on a free port"
        echo "run-demo: note: $settings points the client at $host:$client_port, not at the" \
            "demo server on 127.0.0.1:$port ($tls_said); File > Config > Networking" \
            "changes that" >&2
    fi
fi

# The demo's own certificate, for localhost and 127.0.0.1: made once, kept with the build. A
# client that turns "Use TLS" on is shown its fingerprint to accept (printed below to compare).
if [ -z "$tls_cert" ] || [ -z "$tls_key" ]; then
    tls_cert=$build/demo-tls/cert.pem tls_key=$build/demo-tls/key.pem
    if [ ! -s "$tls_cert" ] || [ ! -s "$tls_key" ]; then
        mkdir -p "$build/demo-tls"
        (umask 077 && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
            -days 3650 -keyout "$tls_key" -out "$tls_cert" -subj /CN=localhost \
            -addext subjectAltName=DNS:localhost,IP:127.0.0.1 >/dev/null 2>&1) || {
            echo "run-demo: openssl could not make the demo's certificate in $build/demo-tls" >&2
            exit 1
        }
    fi
fi
fingerprint=$(openssl x509 -in "$tls_cert" -noout -fingerprint -sha256 | sed 's/.*=//')

: >"$log"
"$bin/parvela-server" --listen "127.0.0.1:$port" --tls-listen "127.0.0.1:$tls_port" \
    --tls-cert "$tls_cert" --tls-key "$tls_key" --demo-users "$users" \
    --cities "$share/cities.txt" 2>>"$log" </dev/null &
server=$!
stop_server()
{
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
}
trap stop_server EXIT

# Up within 5 s, or the reason it is not (a taken port, most likely).
for ((i = 0; i < 50; i++)); do
    grep -q 'listening on ' "$log" && break
    if ! kill -0 "$server" 2>/dev/null; then
        echo "run-demo: the demo server did not start on 127.0.0.1:$port:" >&2
        sed 's/^/  /' "$log" >&2
        if grep -q 'Address already in use\|bind' "$log"; then
            echo "run-demo: port $port is taken (another parvela-server?); stop that program," \
                "or start with PARVELA_DEMO_PORT=<port> and set the same port in" \
                "File > Config > Networking" >&2
        fi
        trap - EXIT
        exit 1
    fi
    sleep 0.1
done
grep -q 'listening on ' "$log" || { echo "run-demo: the demo server did not answer" >&2; exit 1; }
echo "run-demo: parvela-server with $users demo users on 127.0.0.1:$port (log: $log)"
tls_line=$(grep -m 1 'listening for TLS on ' "$log" || true)
if [ -n "$tls_line" ]; then
    tls_port=$(sed -E 's/.*listening for TLS on [^:]*:([0-9]+).*/\1/' <<<"$tls_line")
    echo "run-demo: TLS on 127.0.0.1:$tls_port, certificate SHA-256 $fingerprint"
fi

. "$(dirname "${BASH_SOURCE[0]}")/client_lib.sh"
run_client "$share" "$bin"
