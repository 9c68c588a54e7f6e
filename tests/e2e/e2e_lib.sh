# shellcheck shell=bash
# Helpers of the end-to-end tests: the real parvela-server on a free port of 127.0.0.1 and real
# clients, each with its own settings folder and working folder. On top of the GUI tests'
# helpers (tests/gui/shell_lib.sh: the private X server, windows, clicks, screenshots), whose
# program log $WORK/log is the GUI client's. Source it, then call e2e_setup.
. "$(dirname "${BASH_SOURCE[0]}")/../gui/shell_lib.sh"

# e2e_setup BIN_DIR SHARE_DIR: BIN, SHARE and a temporary WORK (see gui_setup).
e2e_setup()
{
    SHARE=$(cd "$2" && pwd)
    gui_setup "$1"
    SERVER_PID=
    trap e2e_cleanup EXIT
}

e2e_cleanup()
{
    local rc=$?
    if [ $rc -ne 0 ]; then
        for f in "$WORK"/server.log "$WORK"/*/log; do
            [ -f "$f" ] || continue
            echo "--- $f"
            grep -v '^COST from' "$f" | tail -n 25 || true
        done
    fi
    # A polite end first, so that a demo script can stop the server it started.
    local p i
    for p in "${PIDS[@]:-}"; do
        [ -n "$p" ] && kill -TERM "$p" 2>/dev/null || true
    done
    for ((i = 0; i < 30; i++)); do
        local alive=0
        for p in "${PIDS[@]:-}"; do
            [ -n "$p" ] && kill -0 "$p" 2>/dev/null && alive=1
        done
        [ $alive -eq 0 ] && break
        sleep 0.1
    done
    # gui_cleanup ends every process the test started and reads the status from $?.
    set +e
    (exit $rc)
    gui_cleanup
}

# wait_in FILE PATTERN [SECONDS]: waits until FILE has a line matching the extended PATTERN.
wait_in()
{
    local file=$1 pattern=$2 limit=${3:-20} i
    for ((i = 0; i < limit * 10; i++)); do
        grep -qE -- "$pattern" "$file" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "no line matching '$pattern' in $file within ${limit}s"
}

# count_in FILE PATTERN: how many lines of FILE match.
count_in()
{
    local n
    n=$(grep -cE -- "$2" "$1" 2>/dev/null) || true
    echo "${n:-0}"
}

# wait_count FILE PATTERN N [SECONDS]: waits until exactly N lines of FILE match, and checks
# that no more come within half a second.
wait_count()
{
    local file=$1 pattern=$2 n=$3 limit=${4:-20} i
    for ((i = 0; i < limit * 10; i++)); do
        [ "$(count_in "$file" "$pattern")" -ge "$n" ] && break
        sleep 0.1
    done
    sleep 0.5
    local have
    have=$(count_in "$file" "$pattern")
    [ "$have" -eq "$n" ] || fail "$have lines matching '$pattern' in $file, wanted $n"
}

# server_start [PORT] -- OPTIONS...: starts parvela-server on 127.0.0.1:PORT (0: a free one;
# SERVER_HOST='*' or '[::1]' another host) with --verbose and the share folder's cities; PORT
# then holds the port it listens on.
server_start()
{
    local port=$1
    shift
    [ "${1:-}" = "--" ] && shift
    touch "$WORK/server.log"
    local before
    before=$(wc -l <"$WORK/server.log")
    "$BIN/parvela-server" --listen "${SERVER_HOST:-127.0.0.1}:$port" --cities "$SHARE/cities.txt" \
        --verbose "$@" >>"$WORK/server.out" 2>>"$WORK/server.log" &
    SERVER_PID=$!
    PIDS+=("$SERVER_PID")
    local i line=
    for ((i = 0; i < 100; i++)); do
        line=$(tail -n +$((before + 1)) "$WORK/server.log" |
            grep -E 'listening on [^ ]+:[0-9]+' || true)
        [ -n "$line" ] && break
        kill -0 "$SERVER_PID" 2>/dev/null ||
            fail "the server did not start: $(tail -n 3 "$WORK/server.log")"
        sleep 0.1
    done
    [ -n "$line" ] || fail "the server did not listen within 10 s"
    PORT=$(sed -E 's/.*listening on [^ ]*:([0-9]+).*/\1/' <<<"$line")
}

# server_tls_port: TLS_PORT, the port the newest server listens on for TLS (--tls-listen).
server_tls_port()
{
    local line
    line=$(grep -E 'listening for TLS on 127\.0\.0\.1:[0-9]+' "$WORK/server.log" | tail -n 1)
    [ -n "$line" ] || fail "the server does not listen for TLS"
    TLS_PORT=$(sed -E 's/.*listening for TLS on 127\.0\.0\.1:([0-9]+).*/\1/' <<<"$line")
}

# tls_identity NAME: a throw-away self-signed certificate for localhost and 127.0.0.1 in
# $WORK/NAME.crt with its key in $WORK/NAME.key; FINGERPRINT: its SHA-256 as openssl prints it
# ("AB:CD:..."), PIN: the same as the client stores it (lowercase hex).
tls_identity()
{
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
        -keyout "$WORK/$1.key" -out "$WORK/$1.crt" -subj /CN=localhost \
        -addext subjectAltName=DNS:localhost,IP:127.0.0.1 >/dev/null 2>&1 ||
        fail "openssl made no certificate"
    FINGERPRINT=$(openssl x509 -in "$WORK/$1.crt" -noout -fingerprint -sha256 | sed 's/.*=//')
    PIN=$(tr -d ':' <<<"$FINGERPRINT" | tr 'A-F' 'a-f')
}

# server_stop SIGNAL: ends the server with SIGNAL and waits for it.
server_stop()
{
    kill -"$1" "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
}

# settings_file FOLDER NICKNAME LONGITUDE LATITUDE [EXTRA LINES...]: the settings a user would
# have after the configuration sheet: the position in millionths and in degree fields, the
# server of this test ($HOST, default 127.0.0.1, and $PORT), automatic login.
settings_file()
{
    local folder=$1 nickname=$2 lon=$3 lat=$4
    shift 4
    mkdir -p "$folder/parvela"
    {
        echo "[Software.Brindlework.Parvela]"
        echo "autologin = 1"
        echo "nickname = \"$nickname\""
        echo "longitude = $lon"
        echo "latitude = $lat"
        awk -v lon="$lon" -v lat="$lat" 'function fields(name, v,   a, d, m, s) {
                a = v < 0 ? -v : v; d = int(a / 1000000); m = int((a / 1000000 - d) * 60)
                s = int(((a / 1000000 - d) * 60 - m) * 60)
                printf "%s1 = %d\n%s2 = %d\n%s3 = %d\n", name, v < 0 ? -d : d, name, m, name, s
            }
            BEGIN { fields("longitude", lon); fields("latitude", lat) }'
        echo "host = \"${HOST:-127.0.0.1}\""
        echo "port = $PORT"
        printf '%s\n' "$@"
    } >"$folder/parvela/settings.toml"
}

# working_folder FOLDER: a working folder with the build's textures, meshes and route file, where
# the client writes its message logs.
working_folder()
{
    mkdir -p "$1"
    local f
    for f in "$SHARE"/*; do ln -sf "$f" "$1/"; done
}

# headless_start NAME LONGITUDE LATITUDE [EXTRA LINES...]: the headless client parvela.scr /t
# as user NAME, in $WORK/NAME (settings in $WORK/NAME/config, log in $WORK/NAME/log), started
# through the command in the array CLIENT_WRAP (such as ip netns exec NS) if one is set. Its
# pid: PID_<NAME>.
CLIENT_WRAP=()
headless_start()
{
    local name=$1 dir=$WORK/$1
    working_folder "$dir/work"
    settings_file "$dir/config" "$name" "$2" "$3" "${@:4}"
    (cd "$dir/work" && XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" \
        exec "${CLIENT_WRAP[@]}" "$BIN/parvela.scr" /t \
        >"$dir/out" 2>"$dir/log") &
    PIDS+=("$!")
    printf -v "PID_$name" '%s' "$!"
}

# headless_stop NAME: SIGTERM, then the client must end with status 0 within 10 s.
headless_stop()
{
    local var=PID_$1 i rc=0
    kill -TERM "${!var}"
    for ((i = 0; i < 100; i++)); do
        kill -0 "${!var}" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "${!var}" 2>/dev/null && fail "$1 did not end on SIGTERM"
    wait "${!var}" || rc=$?
    [ "$rc" -eq 0 ] || fail "$1 ended with status $rc"
}

# user_id NAME: the id the server gave NAME at its last login.
user_id()
{
    sed -n "s/.*login user \([0-9]*\) \"$1\" from .*/\1/p" "$WORK/server.log" | tail -n 1
}

# message_logs FOLDER: the message logs a client wrote in its working folder.
message_logs()
{
    cat "$1"/msg_*.txt 2>/dev/null || true
}

# gui_alpha_start [SETTING LINES...]: the program as user alpha near Dubai in $WORK/alpha (the
# shell's folder from then on), with a still globe and a still camera, so that a pixel of the
# drawing area keeps showing the same place; returns once it has logged in.
gui_alpha_start()
{
    working_folder "$WORK/alpha"
    settings_file "$XDG_CONFIG_HOME" alpha 58400000 23600000 "view_rotate = 0" \
        "view_automove_viewpoint = 0" "$@"
    cd "$WORK/alpha"
    start parvela
    wait_log '^Login OK$' 30
}

# send_dialog_at X Y: Send, then a click on the drawing area's pixel (X, Y), a user's marker:
# returns once the Send dialog for him is open. Needs tests/gui/sheet/sheet_lib.sh.
send_dialog_at()
{
    wait_log '^menu bar Send\(S\) at '
    click_item "menu bar" "Send(S)"
    nudge_to $((WX + $1)) $((WY + WH - 480 + $2))
    press
    wait_log '^dialog button Send\(S\) at ' 5
    sleep 0.3
}

# wait_until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; its last status.
wait_until()
{
    local limit=$1 i
    shift
    for ((i = 0; i < limit * 10; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

# text_logged FOLDER TEXT: the client of that working folder logged TEXT as a line of its own.
text_logged()
{
    message_logs "$1" | grep -qxF -- "$2"
}

# open_incoming: Incoming(I); 0 once its dialog (one Send(S) button more) is there.
open_incoming()
{
    local n
    n=$(count_in "$WORK/log" '^dialog button Send\(S\) at ')
    click_item "menu bar" "Incoming(I)"
    one_more_send_button() { [ "$(count_in "$WORK/log" '^dialog button Send\(S\) at ')" -gt "$n" ]; }
    wait_until 5 one_more_send_button
}
