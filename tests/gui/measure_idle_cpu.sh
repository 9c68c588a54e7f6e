#!/usr/bin/env bash
# Idle cost of the client: CPU time (user + system) per second of wall time while parvela runs
# 20 s in the Running phase under Xvfb at its 30 frames per second, from /proc/PID/stat.
# Not a test (the figure depends on the machine and on Mesa's software renderer); run by hand:
#   tests/gui/measure_idle_cpu.sh build/bin [working folder, default build/share] [seconds]
. "$(dirname "$0")/shell_lib.sh"
gui_under_xvfb "$@"
gui_setup "$1"
folder=${2:-$BIN/../share}
seconds=${3:-20}
settings_with "autologin = 0"
cd "$folder"
start parvela
wait_log '^phase: Running$' 30
sleep 2
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$PID/stat"; }
t0=$(cpu_ticks) w0=$(date +%s%N)
sleep "$seconds"
t1=$(cpu_ticks) w1=$(date +%s%N)
kill -TERM "$PID"
wait_exit 10
awk -v c=$((t1 - t0)) -v hz="$ticks" -v w=$((w1 - w0)) 'BEGIN {
    cpu = c / hz; wall = w / 1e9
    printf "cpu %.2f s in %.2f s wall: %.1f%% of one core\n", cpu, wall, 100 * cpu / wall }'
