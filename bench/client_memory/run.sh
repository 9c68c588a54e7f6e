#!/usr/bin/env bash
# The client's resident memory beside a baseline binary, both run in the same bench under a
# private Xvfb with Mesa's software GL (llvmpipe), at the same window size: the empty globe
# (no login), then logged in to a parvela-server with K users online (server_load's clients,
# quiet while they are measured). Prints the figures and the ratios; not a test.
#   bench/client_memory/run.sh [BUILD_DIR [BASELINE_BUILD_DIR]]
# BUILD_DIR (default build) needs bin/parvela, bin/parvela-server, share/ and
# bench/server_load/server_load; BASELINE_BUILD_DIR (default build-base) bin/parvela and
# share/, e.g. an earlier commit built beside:
#   git worktree add --detach /tmp/base main && cp -r .deps /tmp/base/ &&
#   cmake -S /tmp/base -B build-base -G Ninja -DCMAKE_BUILD_TYPE=Release &&
#   cmake --build build-base --target parvela share_assets
# The two clients run side by side. Settings in the environment: MEMORY_USERS (10000),
# MEMORY_SECONDS (seconds the clients run before they are read, 40, at most 50: past the
# client's first release of start-up memory and its first periodic one after the login),
# BENCH_MEMORY_DISPLAY (":7": an X server there is used as it
# is, else the private Xvfb starts on that number; unset: the first free number).
set -euo pipefail

if [ -z "${PARVELA_BENCH_XVFB:-}" ]; then
    export PARVELA_BENCH_XVFB=1
    screen=(-s "-screen 0 1280x1024x24")
    named=${BENCH_MEMORY_DISPLAY:-}
    [ -n "$named" ] || exec xvfb-run -a "${screen[@]}" "$0" "$@"
    if DISPLAY=$named xdpyinfo >/dev/null 2>&1; then
        export DISPLAY=$named
    else
        exec xvfb-run -n "${named#:}" "${screen[@]}" "$0" "$@"
    fi
fi

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
base=$(cd "${2:-$here/../../build-base}" && pwd)
for f in "$build/bin/parvela" "$build/bin/parvela-server" "$build/bench/server_load/server_load" \
    "$build/share/1.x" "$base/bin/parvela" "$base/share/1.x"; do
    [ -e "$f" ] || { echo "run.sh: $f is missing; build first" >&2; exit 1; }
done
users=${MEMORY_USERS:-10000}
seconds=${MEMORY_SECONDS:-40}
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe

work=$(mktemp -d /tmp/parvela-bench-memory-XXXXXX)
pids=()
cleanup()
{
    local p
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# settings FOLDER [LINES...]: a settings file of its own for one run.
settings()
{
    mkdir -p "$1/parvela"
    { echo "[Software.Brindlework.Parvela]"; shift; printf '%s\n' "$@"; } >"$1/parvela/settings.toml"
}

# start NAME BUILD [SETTINGS LINES...]: BUILD's client in its share folder with a settings
# folder of its own; its pid in started.
start()
{
    local name=$1 dir=$2
    shift 2
    local home=$work/$name
    settings "$home/config" "$@"
    (cd "$dir/share" && XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
        exec "$dir/bin/parvela" >"$home.log" 2>&1) &
    started=$!
    pids+=("$started")
}

# read_figures PID NAME LABEL: one line of figures (kB) from /proc: resident, peak resident,
# the proportional share, the anonymous part and the pages of files; then the client ends.
read_figures()
{
    local pid=$1 name=$2 label=$3 title
    kill -0 "$pid" 2>/dev/null || { echo "run.sh: $name ended early:" >&2; tail "$work/$name.log" >&2; exit 1; }
    title=$(xdotool search --pid "$pid" --name '^Parvela' getwindowname 2>/dev/null | head -1 || true)
    awk -v label="$label" -v title="$title" '
        FILENAME ~ /status$/ && /^VmRSS:/ { rss = $2 }
        FILENAME ~ /status$/ && /^VmHWM:/ { hwm = $2 }
        FILENAME ~ /smaps_rollup$/ && /^Pss:/ { pss = $2 }
        FILENAME ~ /smaps_rollup$/ && /^Anonymous:/ { anon = $2 }
        END { printf "%-28s RSS %7d  peak %7d  PSS %7d  anonymous %7d  files %7d  [%s]\n",
                  label, rss, hwm, pss, anon, rss - anon, title
              print label, rss, hwm, pss, anon > "/dev/stderr" }' \
        "/proc/$pid/status" "/proc/$pid/smaps_rollup" 2>>"$work/figures"
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
}

# measure LABEL [SETTINGS LINES...]: the baseline and this build side by side, under the same
# load, read after $seconds.
measure()
{
    local label=$1 base_pid new_pid
    shift
    start "base-$label" "$base" "$@"
    base_pid=$started
    start "new-$label" "$build" "$@"
    new_pid=$started
    sleep "$seconds"
    read_figures "$base_pid" "base-$label" "baseline, $label"
    read_figures "$new_pid" "new-$label" "this build, $label"
}

echo "client memory, kB, after $seconds s of each run (window 640x480 on llvmpipe)"
measure "empty globe" "autologin = 0"

# The server and K users, quiet while the clients run (server_load's settle after the logins).
descriptors=$((2 * users + 256))
(ulimit -n "$descriptors" 2>/dev/null || true
    exec "$build/bin/parvela-server" --listen 127.0.0.1:0 --max-users $((users + 16)) \
        --login-rate 0 --pending-per-address 0) 2>"$work/server.log" &
server_pid=$!
pids+=("$server_pid")
for _ in $(seq 200); do grep -q "listening on 127.0.0.1:" "$work/server.log" && break; sleep 0.05; done
port=$(grep -o 'listening on 127.0.0.1:[0-9]*' "$work/server.log" | head -1 | sed 's/.*://')
[ -n "$port" ] || { echo "run.sh: the server did not start:" >&2; tail -5 "$work/server.log" >&2; exit 1; }
[ "$seconds" -le 50 ] || { echo "run.sh: MEMORY_SECONDS is at most 50 (the users' quiet time)" >&2; exit 2; }
(ulimit -n "$descriptors" 2>/dev/null || true
    exec "$build/bench/server_load/server_load" --connect "127.0.0.1:$port" --clients "$users" \
        --settle 60 --server-pid "$server_pid" --rate 0.01 --seconds 1 --warmup 0 \
        --login-timeout 300) >"$work/load.log" 2>&1 &
pids+=($!)
online=0
for _ in $(seq 3000); do
    online=$(ss -Htn state established "( sport = :$port )" | wc -l)
    [ "$online" -ge "$users" ] && break
    sleep 0.1
done
[ "$online" -ge "$users" ] || { echo "run.sh: only $online of $users users logged in:" >&2; tail -3 "$work/load.log" >&2; exit 1; }
measure "$users users" "autologin = 1" 'nickname = "bench"' "longitude = 8540000" \
    "latitude = 47370000" 'host = "127.0.0.1"' "port = $port"

awk '{ n = NF
      r[NR] = $(n - 3); h[NR] = $(n - 2); p[NR] = $(n - 1); a[NR] = $n }
    END {
        printf "ratios this build / baseline: empty globe RSS %.2f (PSS %.2f, anonymous %.2f), ", r[2] / r[1], p[2] / p[1], a[2] / a[1]
        printf "%s users RSS %.2f (PSS %.2f, anonymous %.2f)\n", users, r[4] / r[3], p[4] / p[3], a[4] / a[3]
        printf "this build: empty globe %.1f MB, %s users %.1f MB resident (peaks %.1f and %.1f MB)\n", r[2] / 1024, users, r[4] / 1024, h[2] / 1024, h[4] / 1024
    }' users="$users" "$work/figures"
