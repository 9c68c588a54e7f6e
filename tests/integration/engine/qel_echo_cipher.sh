#!/usr/bin/env bash
# qel-echo with encryption, as a user runs it: Blowfish and Rijndael servers with their
# clients, one-way encryption paired across the two ends, a client whose key length the
# server refuses, and the option errors. Usage: qel_echo_cipher.sh PATH-TO-qel-echo
set -euo pipefail
echo_bin=$1
out=$(mktemp -d)
servers=()
trap 'for s in "${servers[@]}"; do kill "$s" 2>/dev/null || true; done; rm -rf "$out"' EXIT

# Starts a server with the given options; sets port.
start_server() {
  local name=$1; shift
  "$echo_bin" --server --listen 127.0.0.1:0 "$@" >"$out/$name.txt" &
  servers+=($!)
  for _ in $(seq 100); do
    grep -q 'listening on' "$out/$name.txt" 2>/dev/null && break
    sleep 0.05
  done
  port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$out/$name.txt")
  [ -n "$port" ] || { echo "server $name did not start"; exit 1; }
}

start_server blowfish --cipher blowfish --key-length 16
grep -q 'records travel blowfish, 16-byte key, both directions' "$out/blowfish.txt"
"$echo_bin" --client --connect 127.0.0.1:"$port" --cipher blowfish --key-length 16 \
  | tee "$out/client.txt"
grep -q '^qel-echo: 100 of 100 records of 1000 bytes came back unchanged and in order' \
  "$out/client.txt"
"$echo_bin" --client --connect 127.0.0.1:"$port" --cipher blowfish --count 20 --size 65535 \
  >/dev/null

# The server expects 16 key bytes: an 8-byte client is refused in the key exchange.
if "$echo_bin" --client --connect 127.0.0.1:"$port" --cipher blowfish --key-length 8 \
  2>"$out/err.txt"; then
  echo "a client with the wrong key length got through"; exit 1
fi
grep -q 'the key exchange failed' "$out/err.txt"

start_server rijndael --cipher rijndael --key-length 32
"$echo_bin" --client --connect 127.0.0.1:"$port" --cipher rijndael --key-length 32 \
  --count 200 --size 9000 | grep -q '200 of 200 records of 9000 bytes'

start_server oneway --cipher rijndael --only-recv
"$echo_bin" --client --connect 127.0.0.1:"$port" --cipher rijndael --only-send \
  | grep -q '100 of 100 records'

for bad in "--cipher twofish" "--cipher blowfish --key-length 3" \
  "--cipher rijndael --key-length 20" "--key-length 16" \
  "--cipher blowfish --only-send --only-recv"; do
  # shellcheck disable=SC2086
  if "$echo_bin" --client --connect 127.0.0.1:1 $bad 2>/dev/null; then
    echo "accepted: $bad"; exit 1
  fi
done
"$echo_bin" --help | grep -q -- '--cipher blowfish|rijndael'
echo "qel-echo with encryption: ok"
