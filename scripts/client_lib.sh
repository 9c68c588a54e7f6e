# run_client SHARE BIN: the client in its working folder SHARE until it ends, then exits with
# its status. It runs in the background so that a SIGTERM or SIGINT to the calling script ends
# it and the servers the script started (a foreground child would hold the signal until it
# ended by itself).
run_client()
{
    cd "$1"
    "$2/parvela" &
    client=$!
    trap 'kill -TERM "$client" 2>/dev/null || true' TERM INT HUP
    local rc=0
    wait "$client" || rc=$?
    # A signal interrupts the first wait; the second one collects the client's own status.
    if kill -0 "$client" 2>/dev/null; then
        rc=0
        wait "$client" || rc=$?
    fi
    exit $rc
}
