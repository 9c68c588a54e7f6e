#!/usr/bin/env bash
# qel-echo as a user runs it: a server on a free port, clients of it, the server ended by
# SIGTERM. Usage: qel_echo_pair.sh PATH-TO-qel-echo
set -euo pipefail
echo_bin=$1
out=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$out"' EXIT

"$echo_bin" --server --listen 127.0.0.1:0 >"$out/server.txt" &
server=$!
for _ in $(seq 100); do
  grep -q 'listening on' "$out/server.txt" 2>/dev/null && break
  sleep 0.05
done
port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$out/server.txt")
[ -n "$port" ] || { echo "server did not start"; exit 1; }

"$echo_bin" --client --connect 127.0.0.1:"$port" | tee "$out/client.txt"
grep -q '^qel-echo: 100 of 100 records of 1000 bytes came back unchanged and in order' \
  "$out/client.txt"
"$echo_bin" --client --connect 127.0.0.1:"$port" --count 50 --size 65535 >/dev/null
"$echo_bin" --client --connect 127.0.0.1:"$port" --count 2000 --size 0 >/dev/null

kill -TERM "$server"
wait "$server"
grep -q 'stopped after echoing 2150 records' "$out/server.txt"

# Nobody listens any more: the client reports the lost connection and fails.
if "$echo_bin" --client --connect 127.0.0.1:"$port" 2>"$out/err.txt"; then
  echo "client succeeded without a server"; exit 1
fi
grep -q 'ended' "$out/err.txt"
"$echo_bin" --bogus 2>/dev/null && { echo "bad option accepted"; exit 1; }
"$echo_bin" --help | grep -q -- '--connect HOST:PORT'
echo "qel-echo pair: ok"
