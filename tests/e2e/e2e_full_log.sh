#!/usr/bin/env bash
# A headless client whose message log runs out of room (a file size limit stands in for a
# full disk, so that the test needs no mount): the records already written stay whole, the
# user is told once why the day's log cannot be written, and the client runs on.
# Usage: e2e_full_log.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$1" "$2"
unset DISPLAY WAYLAND_DISPLAY

server_start 0 -- --demo-users 3 --demo-interval-scale 0.05
dir=$WORK/alpha
working_folder "$dir/work"
settings_file "$dir/config" alpha 10500000 45250000
# 1 KB per file; SIGXFSZ ignored, so a write past the limit fails (EFBIG) as on a full disk.
# The program's own stderr goes through a pipe to a writer without the limit.
mkfifo "$dir/stderr"
cat "$dir/stderr" >"$dir/log" &
PIDS+=("$!")
(
    cd "$dir/work"
    trap '' XFSZ
    ulimit -f 1
    XDG_CONFIG_HOME="$dir/config" exec "$BIN/parvela.scr" /t >/dev/null 2>"$dir/stderr"
) &
PIDS+=("$!")
PID_alpha=$!
wait_in "$dir/log" '^Login OK$' 15
alpha=$(user_id alpha)
wait_in "$dir/log" "^Parvela: The day's log msg_[0-9]{8}\.txt cannot be written in $dir/work \(File too large\); texts that are not logged stay in the incoming queue\.$" 60
# Some more texts after the first failure: still told only once.
n=$(count_in "$WORK/server.log" "demo user [0-9]+ wrote to user $alpha ")
for ((i = 0; i < 100; i++)); do
    [ "$(count_in "$WORK/server.log" "demo user [0-9]+ wrote to user $alpha ")" -ge $((n + 3)) ] && break
    sleep 0.1
done
sleep 0.5
[ "$(count_in "$dir/log" "^Parvela: The day's log ")" -eq 1 ] || fail "told more than once"
log=$(ls "$dir/work"/msg_*.txt)
[ "$(stat -c %s "$log")" -le 1024 ] || fail "the log grew past the limit"
# Whole records only: a first line, the text, an empty line.
awk -v alpha="$alpha" 'NR % 3 == 1 && !/^[0-9]+\/[0-9]+\/[0-9]+ [0-9]+:[0-9]+:[0-9]+ from [0-9]+ / { bad = 1 }
    NR % 3 == 0 && $0 != "" { bad = 1 } END { exit bad || NR % 3 != 0 }' "$log" ||
    fail "a record was cut: $(cat "$log")"
kill -0 "$PID_alpha" 2>/dev/null || fail "the client ended"
headless_stop alpha
echo "e2e full log: ok"
