#!/usr/bin/env bash
# The frame benchmark and the CPU cost of the running program, under a private Xvfb with Mesa's
# software GL (llvmpipe). Prints the figures; not a test.
#   bench/frame/run.sh [BUILD_DIR]        (default: build; needs bin/parvela,
#                                          bench/frame/bench_frame and share/ in it)
# Extra options for bench_frame go in BENCH_FRAME_OPTIONS (e.g. "--frames 100").
# BENCH_FRAME_DISPLAY names the display (":7"): an X server already there is used as it is
# (under a window manager, say), else the private Xvfb starts on that number. Unset: the
# Xvfb takes the first free number.
set -euo pipefail

if [ -z "${PARVELA_BENCH_XVFB:-}" ]; then
    export PARVELA_BENCH_XVFB=1
    screen=(-s "-screen 0 1280x1024x24")
    named=${BENCH_FRAME_DISPLAY:-}
    if [ -z "$named" ]; then
        exec xvfb-run -a "${screen[@]}" "$0" "$@"
    fi
    number=${named#:}
    number=${number%%.*}
    case $number in
    '' | *[!0-9]*) echo "run.sh: BENCH_FRAME_DISPLAY must look like :N, not $named" >&2; exit 2 ;;
    esac
    if DISPLAY=$named xdpyinfo >/dev/null 2>&1; then
        export DISPLAY=$named
    else
        exec xvfb-run -n "$number" "${screen[@]}" "$0" "$@"
    fi
fi

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
share=$build/share
for f in "$build/bench/frame/bench_frame" "$build/bin/parvela" "$share/1.x"; do
    [ -e "$f" ] || { echo "run.sh: $f is missing; build first" >&2; exit 1; }
done
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe

# shellcheck disable=SC2086
"$build/bench/frame/bench_frame" --share "$share" ${BENCH_FRAME_OPTIONS:-}

# The real program for 20 s in its own settings folder, without autologin (no server here):
# CPU seconds (user + system, /proc/PID/stat) per second of wall time, over the whole 20 s
# and over the last 15 s, once it is drawing its globe.
work=$(mktemp -d /tmp/parvela-bench-cpu-XXXXXX)
pid=
cleanup()
{
    if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/config/parvela"
printf '[Software.Brindlework.Parvela]\nautologin = 0\n' >"$work/config/parvela/settings.toml"

ticks_per_second=$(getconf CLK_TCK)
# utime and stime: fields 14 and 15, counted after the command name in parentheses; of the
# whole process (every thread, the software renderer's among them) and of the main thread.
cpu_ticks() { sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $12, $13 }'; }
main_ticks() { sed 's/^.*) //' "/proc/$pid/task/$pid/stat" | awk '{ print $12 + $13 }'; }
now_ns() { date +%s%N; }

cd "$share"
t0=$(now_ns)
XDG_CONFIG_HOME=$work/config "$build/bin/parvela" >"$work/log" 2>&1 &
pid=$!
sleep 5
read -r u5 s5 < <(cpu_ticks)
m5=$(main_ticks)
t5=$(now_ns)
sleep 15
kill -0 "$pid" 2>/dev/null || { echo "run.sh: parvela ended early:" >&2; tail "$work/log" >&2; exit 1; }
read -r u20 s20 < <(cpu_ticks)
m20=$(main_ticks)
t20=$(now_ns)
kill -TERM "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
wait "$pid" 2>/dev/null || true
pid=

awk -v hz="$ticks_per_second" -v u5="$u5" -v s5="$s5" -v u20="$u20" -v s20="$s20" \
    -v m5="$m5" -v m20="$m20" -v t0="$t0" -v t5="$t5" -v t20="$t20" 'BEGIN {
    wall = (t20 - t0) / 1e9; steady = (t20 - t5) / 1e9
    printf "parvela CPU, first %.1f s (start-up included): user %.3f + sys %.3f = %.3f s per wall s\n",
        wall, u20 / hz / wall, s20 / hz / wall, (u20 + s20) / hz / wall
    printf "parvela CPU, last %.1f s (running):            user %.3f + sys %.3f = %.3f s per wall s\n",
        steady, (u20 - u5) / hz / steady, (s20 - s5) / hz / steady,
        (u20 - u5 + s20 - s5) / hz / steady
    printf "  of which the main thread: %.3f s per wall s (the rest: Mesa renderer threads)\n",
        (m20 - m5) / hz / steady
}'
