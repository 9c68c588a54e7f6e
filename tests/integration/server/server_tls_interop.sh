#!/usr/bin/env bash
# openssl s_client, a TLS peer that shares no code with ours, against parvela-server's TLS
# port: it checks the server's certificate (made here, at run time) by CA file and name,
# and a VersionCheck written as bytes gets its VersionReply back over TLS 1.3 and TLS 1.2.
set -euo pipefail
server=${1:?usage: server_tls_interop.sh PARVELA_SERVER}
dir=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -keyout "$dir/key.pem" -out "$dir/cert.pem" -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 >/dev/null 2>&1

: >"$dir/server.log" # there before the server's own redirection opens it
"$server" --listen 127.0.0.1:0 --tls-listen 127.0.0.1:0 --tls-cert "$dir/cert.pem" \
  --tls-key "$dir/key.pem" 2>"$dir/server.log" &
pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/.*listening for TLS on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$dir/server.log" || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "server_tls_interop: no TLS port"; cat "$dir/server.log"; exit 1; }

# VersionCheck: length 20; id 1, version 10001, stamp 0x1344A459, tick 1234, constant 1000.
request='\x00\x14\x00\x00\x00\x01\x00\x00\x27\x11\x13\x44\xa4\x59\x00\x00\x04\xd2\x00\x00\x03\xe8'
# VersionReply: length 16; id 2, version 10001, stamp, the tick echoed.
expected=001000000002000027111344a459000004d2
for version in -tls1_3 -tls1_2; do
  reply=$( (printf "$request"; sleep 1) |
    timeout 20 openssl s_client -connect "127.0.0.1:$port" "$version" -quiet -no_ign_eof \
      -CAfile "$dir/cert.pem" -verify_hostname localhost -verify_return_error \
      2>"$dir/client.log" | head -c 18 | od -An -tx1 | tr -d ' \n')
  if [ "$reply" != "$expected" ]; then
    echo "server_tls_interop: $version: got '$reply', wanted '$expected'"
    cat "$dir/client.log" "$dir/server.log"
    exit 1
  fi
  echo "server_tls_interop: $version VersionReply ok"
done
grep -q "connect from 127.0.0.1:[0-9]* over TLSv1.3" "$dir/server.log"
grep -q "connect from 127.0.0.1:[0-9]* over TLSv1.2" "$dir/server.log"
echo "server_tls_interop: ok"
