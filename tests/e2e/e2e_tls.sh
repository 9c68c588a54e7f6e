#!/usr/bin/env bash
# TLS between the headless client (parvela.scr /t) and its peers, on 127.0.0.1:
# - parvela-server's TLS port: a client with the pinned certificate logs in over TLS 1.3; one
#   without a pin is refused (nobody to ask) with the fingerprint; one pointed at the plain
#   port with TLS on says that the server closed before any TLS answer and sends nothing in
#   the clear;
# - the announce password is refused on a plain connection when the server has TLS, and
#   accepted over TLS (openssl s_client writing the records as bytes);
# - openssl s_server, a TLS peer that shares no code with ours, serves the client: it gets the
#   VersionCheck and the Login over TLS, answers them as bytes, and the client logs in;
# - with TLS on and the server down, the client says "connection refused" (no box, no advice to
#   turn TLS off) and logs in by itself once the server listens for TLS on that port.
# Usage: e2e_tls.sh BIN_DIR SHARE_DIR
. "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$1" "$2"
unset DISPLAY WAYLAND_DISPLAY

# Records as printf escapes: a 32-bit big-endian value, a short text with its length byte, and
# a whole record with its 16-bit length.
be32()
{
    printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((($1 >> 24) & 255)) $((($1 >> 16) & 255)) \
        $((($1 >> 8) & 255)) $(($1 & 255))
}
short_text() { printf '\\x%02x%s' "${#1}" "$1"; }
record()
{
    local n
    n=$(printf '%b' "$1" | wc -c)
    printf '\\x%02x\\x%02x%s' $((n >> 8)) $((n & 255)) "$1"
}
version_check=$(record "$(be32 1)$(be32 10001)$(be32 0x1344a459)$(be32 1234)$(be32 1000)")
# login NICKNAME, announce PASSWORD TEXT
login() { record "$(be32 10)$(short_text "$1")$(be32 10000000)$(be32 20000000)\\xff\\xff\\xff"; }
announce() { record "$(be32 100)$(short_text "$1")$(short_text "$2")\\xff\\x80\\x00"; }

tls_identity server
server_fp=$FINGERPRINT server_pin=$PIN
password="harbour-lights-$RANDOM"
(umask 077 && echo "$password" >"$WORK/announce.txt")
server_start 0 -- --tls-listen 127.0.0.1:0 --tls-cert "$WORK/server.crt" \
    --tls-key "$WORK/server.key" --announce-password-file "$WORK/announce.txt"
server_tls_port
grep -q "listening for TLS on 127.0.0.1:$TLS_PORT .*announcements on, over TLS only" \
    "$WORK/server.log" || fail "the server does not keep announcements to TLS"

# The pinned client, in the colon form openssl prints (the client reads either form).
PORT=$TLS_PORT headless_start secure 2350000 48860000 "use_tls = 1" "tls_pin = \"$server_fp\""
wait_in "$WORK/secure/log" '^Login OK$' 15
grep -qE '^TLS: connected, TLSv1\.3 [A-Z0-9_]+, certificate verified$' "$WORK/secure/log" ||
    fail "no TLS 1.3 connection: $(grep '^TLS' "$WORK/secure/log")"
wait_in "$WORK/server.log" 'connect from 127\.0\.0\.1:[0-9]+ over TLSv1\.3'
wait_in "$WORK/server.log" 'login user [0-9]+ "secure" from 127\.0\.0\.1:[0-9]+ at 2350000,48860000'

# No pin and a certificate no CA vouches for: nobody to ask in the headless mode, so refused,
# with the fingerprint to compare; no login, no second attempt.
PORT=$TLS_PORT headless_start stranger -3700000 40420000 "use_tls = 1"
wait_in "$WORK/stranger/log" "^TLS: unknown certificate of 127\\.0\\.0\\.1:$TLS_PORT .*SHA-256 $server_fp\$" 15
wait_in "$WORK/stranger/log" '^Parvela: The certificate of .* is unknown' 5
# A plain port with TLS on: the plain server takes the hello for a record too long and closes,
# which says nothing of TLS (a server going down closes too): said as it happened, nothing sent
# in the clear, no box.
headless_start plainer 12500000 41900000 "use_tls = 1"
wait_in "$WORK/plainer/log" \
    "^session: the server 127\\.0\\.0\\.1:$PORT closed the connection before any TLS answer" 15
wait_in "$WORK/server.log" 'disconnect 127\.0\.0\.1:[0-9]+ before login \(protocol error\)' 5
# A refused certificate ends the session's wish to log in (no retry: the integration tests turn
# the session's clock for that); here it got no further than its one attempt.
[ "$(count_in "$WORK/stranger/log" '^TLS: to ')" -eq 1 ] || fail "stranger tried again"
for u in stranger plainer; do
    grep -q '^Login OK$' "$WORK/$u/log" && fail "$u logged in"
    grep -q "login user [0-9]* \"$u\"" "$WORK/server.log" && fail "the server logged $u in"
done
grep -q '^Parvela: ' "$WORK/plainer/log" && fail "a box for the plainer: $(grep '^Parvela: ' "$WORK/plainer/log")"
headless_stop plainer

# The announce password: refused on the plain port, accepted over TLS.
exec 3<>"/dev/tcp/127.0.0.1/$PORT"
printf '%b' "$version_check$(login plainpeer)$(announce "$password" "Over the clear")" >&3
wait_in "$WORK/server.log" \
    'refused announce from user [0-9]+: the password must come over TLS' 5
exec 3>&-
grep -q 'announce by user' "$WORK/server.log" && fail "an announcement passed in the clear"
{
    printf '%b' "$version_check$(login tlspeer)$(announce "$password" "Over TLS")"
    sleep 3
} | openssl s_client -connect "127.0.0.1:$TLS_PORT" -quiet -CAfile "$WORK/server.crt" \
    -verify_hostname localhost -verify_return_error >/dev/null 2>"$WORK/s_client.log" &
PIDS+=("$!")
wait_in "$WORK/server.log" 'announce by user [0-9]+ \(8 bytes\)' 10

# openssl s_server serves the client. It prints what it receives; its answers (VersionReply,
# LoginResult 0 with user id 42) go in through a fifo once the Login has arrived.
mkfifo "$WORK/s_server.in"
openssl s_server -accept "127.0.0.1:0" -naccept 1 -quiet -cert "$WORK/server.crt" \
    -key "$WORK/server.key" <"$WORK/s_server.in" >"$WORK/s_server.out" 2>"$WORK/s_server.err" &
s_server=$!
PIDS+=("$s_server")
exec 4>"$WORK/s_server.in"
for ((i = 0; i < 50; i++)); do
    s_port=$(ss -Hltnp 2>/dev/null | grep "pid=$s_server," |
        sed -E 's/.*127\.0\.0\.1:([0-9]+) .*/\1/' | head -n 1) || true
    [ -n "$s_port" ] && break
    sleep 0.1
done
[ -n "$s_port" ] || fail "openssl s_server did not listen"
PORT=$s_port headless_start guest -58380000 -34600000 "use_tls = 1" "tls_pin = \"$server_pin\""
for ((i = 0; i < 100; i++)); do
    grep -aq 'guest' "$WORK/s_server.out" && break
    sleep 0.1
done
grep -aq 'guest' "$WORK/s_server.out" || fail "s_server got no Login: $(cat "$WORK/s_server.err")"
# The VersionCheck came first: id 1, version 10001 and the stamp, right at the start.
head -c 14 "$WORK/s_server.out" | od -An -tx1 | tr -d ' \n' | grep -q '^0014000000010000271113' ||
    fail "no VersionCheck first: $(head -c 32 "$WORK/s_server.out" | od -An -tx1)"
printf '%b' "$(record "$(be32 2)$(be32 10001)$(be32 0x1344a459)$(be32 1234)")" >&4
printf '%b' "$(record "$(be32 11)$(be32 0)$(be32 42)")" >&4
wait_in "$WORK/guest/log" '^Login OK$' 10
grep -qE '^TLS: connected, TLSv1\.3 ' "$WORK/guest/log" || fail "the guest did not use TLS 1.3"
exec 4>&-

for u in secure guest; do
    headless_stop "$u"
done
server_stop TERM

# TLS on and the server down: a port of 127.0.0.1 that the kernel gave out and took back.
down_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
PORT=$down_port headless_start comeback 2350000 48860000 "use_tls = 1" "tls_pin = \"$server_pin\""
wait_in "$WORK/comeback/log" "^session: connection refused by 127\\.0\\.0\\.1:$down_port\$" 15
# The server comes up on that port; the next attempt (about every 6 s) logs in by itself.
server_start 0 -- --tls-listen "127.0.0.1:$down_port" --tls-cert "$WORK/server.crt" \
    --tls-key "$WORK/server.key"
wait_in "$WORK/comeback/log" '^Login OK$' 10
grep -qE '^TLS: connected, TLSv1\.3 ' "$WORK/comeback/log" || fail "the comeback did not use TLS"
if grep -qiE "does not offer TLS|Use TLS|^Parvela: " "$WORK/comeback/log"; then
    fail "the comeback was told to go plain: $(grep -iE 'TLS|^Parvela: ' "$WORK/comeback/log")"
fi
headless_stop comeback
server_stop TERM
echo "e2e tls: ok"
