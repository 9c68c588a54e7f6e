#!/usr/bin/env bash
# parvela-server.service under a real systemd: systemd boots as PID 1 of namespaces of its own
# (pid, mount, uts, ipc, net), with private tmpfs on /run, /tmp and /var/tmp, overlays on /etc,
# /usr and /var (dpkg, the journal and the user database write there, never into the machine)
# and its own empty /etc/systemd/system, so that no service of the machine starts in it. In it:
# both packages installed with dpkg; a bad configuration file refused with its line (status
# 2); the service started (Type=notify: "active" only once it said ready); headless clients
# logged in over plain and over TLS; the journal read with its priorities; a reload after
# the file, the ban file and the certificate changed, which keeps the TLS user connected and
# closes the banned one; the metrics scraped; the service stopped; the packages purged, and
# what is left checked.
# Needs root and the right to make namespaces; otherwise it says why and is skipped (77).
# Usage: systemd_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
skip() { echo "== systemd test skipped: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "it needs root (namespaces, mounts, dpkg)"
systemd_bin=/lib/systemd/systemd
[ -x "$systemd_bin" ] || skip "no systemd at $systemd_bin"
unshare --fork --pid --mount --net --uts --ipc true 2>/dev/null ||
    skip "no right to make namespaces here (unshare failed)"
grep -qw overlay /proc/filesystems || skip "the kernel has no overlay file system"

work=$(mktemp -d /tmp/parvela-systemd-XXXXXX)
init=
cleanup() {
    # PID 1 of the namespace takes every process of it along, and its mounts go with it.
    if [ -n "$init" ]; then kill -KILL "$init" 2>/dev/null || true; fi
    if [ -n "${unshare_pid:-}" ]; then wait "$unshare_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The packages of this build (made again when the program is newer than they are).
debs=("$build"/packages/parvela_*.deb "$build"/packages/parvela-server_*.deb)
if [ ! -f "${debs[0]}" ] || [ ! -f "${debs[1]}" ] || [ "$build/bin/parvela-server" -nt "${debs[1]}" ]; then
    "$src/scripts/make-packages.sh" "$build" >/dev/null
    debs=("$build"/packages/parvela_*.deb "$build"/packages/parvela-server_*.deb)
fi
cp "${debs[@]}" "$work/"

# Two certificates for the TLS port: the first, and its renewal.
for name in first renewed; do
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
        -keyout "$work/$name.key" -out "$work/$name.crt" -subj /CN=localhost \
        -addext subjectAltName=DNS:localhost,IP:127.0.0.1 >/dev/null 2>&1
done
fingerprint() { openssl x509 -in "$1" -noout -fingerprint -sha256 | sed 's/.*=//'; }
first_fp=$(fingerprint "$work/first.crt")
renewed_fp=$(fingerprint "$work/renewed.crt")

# What runs inside, before systemd: the private mounts, then systemd itself.
cat >"$work/boot.sh" <<'EOF'
#!/bin/sh
set -e
work=$1
mount --make-rprivate /
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p /run/ptest /run/overlay
mount --bind "$work" /run/ptest
for d in /tmp /var/tmp; do mount -t tmpfs -o mode=1777 tmpfs "$d"; done
for d in etc usr var; do
    mkdir -p "/run/overlay/$d/upper" "/run/overlay/$d/work"
    mount -t overlay overlay \
        -o "lowerdir=/$d,upperdir=/run/overlay/$d/upper,workdir=/run/overlay/$d/work" "/$d"
done
mount -t tmpfs -o mode=755 tmpfs /etc/systemd/system
# Units that would touch the machine through what is shared (the kernel's settings, its
# clock, the modules) or that a test needs not.
for unit in systemd-remount-fs.service systemd-sysctl.service systemd-modules-load.service \
    systemd-binfmt.service systemd-timesyncd.service systemd-logind.service \
    console-getty.service getty@tty1.service serial-getty@console.service \
    systemd-journal-flush.service systemd-update-utmp.service systemd-random-seed.service \
    systemd-pstore.service systemd-hwdb-update.service systemd-firstboot.service \
    systemd-machine-id-commit.service ldconfig.service systemd-tmpfiles-clean.timer \
    apt-daily.timer apt-daily-upgrade.timer man-db.timer e2scrub_all.timer fstrim.timer \
    dpkg-db-backup.timer logrotate.timer; do
    ln -s /dev/null "/etc/systemd/system/$unit"
done
ip link set lo up
exec /lib/systemd/systemd --system --unit=multi-user.target
EOF
chmod +x "$work/boot.sh"
unshare --fork --pid --mount --mount-proc --uts --ipc --net "$work/boot.sh" "$work" \
    >"$work/console.log" 2>&1 &
unshare_pid=$!
for _ in $(seq 100); do
    init=$(pgrep -P "$unshare_pid" -x systemd || true)
    [ -n "$init" ] && break
    sleep 0.05
done
[ -n "$init" ] || fail "systemd did not start: $(tail -n 5 "$work/console.log")"
inside() { nsenter -t "$init" -a "$@"; }
state=
for _ in $(seq 300); do # its bus comes up a moment after it started
    state=$(timeout 60 nsenter -t "$init" -a systemctl is-system-running --wait 2>/dev/null || true)
    [ -n "$state" ] && break
    sleep 0.1
done
case $state in
running | degraded) ;;
*) fail "the namespace's systemd is $state: $(inside systemctl --failed --no-legend 2>&1 | head -n 5)" ;;
esac
echo "systemd in its namespaces: $state ($(inside systemctl --version | head -n 1))"

# Both packages, as an operator installs them.
inside sh -c 'dpkg -i /run/ptest/parvela_*.deb /run/ptest/parvela-server_*.deb' >"$work/dpkg.log" 2>&1 ||
    fail "dpkg -i: $(tail -n 5 "$work/dpkg.log")"
files=$(inside dpkg -L parvela parvela-server | sort -u)
inside getent passwd parvela-server >/dev/null || fail "the package made no user parvela-server"
inside dpkg-query -W -f='${Conffiles}\n' parvela-server | grep -q '/etc/parvela/server.toml' ||
    fail "server.toml is no conffile"
grep -qx 'ExecStart=/usr/sbin/parvela-server --config /etc/parvela/server.toml $PARVELA_OPTIONS $PARVELA_CLUSTER' \
    <(inside cat /usr/lib/systemd/system/parvela-server.service) || fail "the unit's ExecStart"

journal() { inside journalctl -u parvela-server --no-pager -o cat "$@"; }
wait_journal() { # PATTERN [SECONDS]
    for _ in $(seq $((${2:-10} * 10))); do
        journal 2>/dev/null | grep -qE "$1" && return 0
        sleep 0.1
    done
    fail "no journal line /$1/: $(journal | tail -n 5)"
}

# A bad file stops the start with the line and the reason, status 2, and no restart loop.
inside sh -c 'printf "max-users = 1000\nmax-usres = 5\n" >/etc/parvela/server.toml'
inside systemctl start parvela-server 2>/dev/null && fail "a bad configuration started"
wait_journal 'server\.toml line 2: max-usres: unknown key'
[ "$(inside systemctl show -p ExecMainStatus --value parvela-server)" = 2 ] || fail "not status 2"
inside journalctl -u parvela-server -p err --no-pager -o cat | grep -q 'max-usres' ||
    fail "the refusal is no error in the journal"
echo "bad file: $(journal | grep 'unknown key')"
inside systemctl reset-failed parvela-server

# The operator's files: TLS pair, announce password and bans of the service's group.
inside sh -c '
    set -e
    install -d -m 750 -g parvela-server /etc/parvela/tls
    install -m 640 -g parvela-server /run/ptest/first.crt /etc/parvela/tls/cert.pem
    install -m 640 -g parvela-server /run/ptest/first.key /etc/parvela/tls/key.pem
    echo "harbour-lights" | parvela-server --hash-password >/etc/parvela/announce-password
    chgrp parvela-server /etc/parvela/announce-password
    chmod 640 /etc/parvela/announce-password
    echo "# nobody yet" >/etc/parvela/bans
    cat >/etc/parvela/server.toml <<EOT
listen = "127.0.0.1:40000"
tls-listen = "127.0.0.1:40443"
tls-cert = "/etc/parvela/tls/cert.pem"
tls-key = "/etc/parvela/tls/key.pem"
announce-password-file = "/etc/parvela/announce-password"
ban-file = "/etc/parvela/bans"
metrics-listen = "127.0.0.1:9464"
motd = "Welcome to the test globe."
EOT'

started=$(date +%s%N) # for the time to READY
inside systemctl start parvela-server || fail "start: $(journal | tail -n 5)"
ready_ms=$((($(date +%s%N) - started) / 1000000))
# Type=notify: systemctl start returned only once the server said READY=1.
[ "$(inside systemctl is-active parvela-server)" = active ] || fail "not active after start"
journal | grep -q 'listening for TLS on 127\.0\.0\.1:40443' || fail "no TLS listener at READY"
echo "started in $ready_ms ms; status: $(inside systemctl show -p StatusText --value parvela-server)"
inside systemctl status parvela-server --no-pager -n 0 | sed -n '1,6p' | sed 's/^/  | /' 
# The lines of this run only (the refused start above wrote some too).
run=$(inside systemctl show -p InvocationID --value parvela-server)
run_journal() { inside journalctl _SYSTEMD_INVOCATION_ID="$run" --no-pager "$@"; }

# Two headless clients of the installed package, as transient services of the namespace:
# "plain" on the plain port, "secure" over TLS with the first certificate pinned.
client() { # NAME PORT [SETTINGS LINES...]
    local name=$1 port=$2
    shift 2
    inside sh -c "mkdir -p /run/ptest/$name/config/parvela /run/ptest/$name/home && cat >/run/ptest/$name/config/parvela/settings.toml" <<EOT
[Software.Brindlework.Parvela]
autologin = 1
nickname = "$name"
longitude = 10000000
longitude1 = 10
latitude = 45000000
latitude1 = 45
host = "127.0.0.1"
port = $port
$(printf '%s\n' "$@")
EOT
    inside systemd-run --quiet --unit="client-$name" -p WorkingDirectory="/run/ptest/$name/home" \
        -E HOME="/run/ptest/$name/home" -E XDG_CONFIG_HOME="/run/ptest/$name/config" \
        -E PARVELA_DEBUG=1 /usr/bin/parvela.scr /t
}
client plain 40000
client secure 40443 "use_tls = 1" "tls_pin = \"$first_fp\""
wait_journal 'login user [0-9]+ "plain" from 127\.0\.0\.1' 20
wait_journal 'login user [0-9]+ "secure" from 127\.0\.0\.1' 20
journal | grep -qE 'connect from 127\.0\.0\.1:[0-9]+ over TLSv1\.3' || fail "no TLS connection"
for _ in $(seq 50); do # the status line follows the users once a second
    status=$(inside systemctl show -p StatusText --value parvela-server)
    [ "$status" = "2 users online, 2 connections" ] && break
    sleep 0.1
done
[ "$status" = "2 users online, 2 connections" ] || fail "status: $status; $(journal | tail -n 8); $(inside journalctl -u client-plain -o cat --no-pager | tail -n 5)"
echo "status with both users: $status"
inside systemctl status parvela-server --no-pager -n 0 | grep -E 'Active|Status' | sed 's/^/  | /' 

# The journal keeps each line's priority: information for logins, nothing at warning yet.
inside journalctl -u parvela-server -p info..info --no-pager -o cat | grep -q 'login user' ||
    fail "logins are not at priority info"
[ -z "$(run_journal -p warning -o cat)" ] || fail "warnings before the reload: $(run_journal -p warning -o cat)"

# The reload: a renewed certificate, another motd and rate, a ban on "plain", and a new
# max-users that needs a restart.
inside sh -c '
    set -e
    install -m 640 -g parvela-server /run/ptest/renewed.crt /etc/parvela/tls/cert.pem
    install -m 640 -g parvela-server /run/ptest/renewed.key /etc/parvela/tls/key.pem
    echo "nick plain testing the bans" >>/etc/parvela/bans
    sed -i "s/^motd = .*/motd = \"Renewed.\"/" /etc/parvela/server.toml
    printf "rate = 8\nmax-users = 2000\n" >>/etc/parvela/server.toml'
inside systemctl reload parvela-server
wait_journal 'reload: done, [0-9]+ changes applied'
for line in "reload: TLS certificate /etc/parvela/tls/cert.pem \\(sha256 $(tr -d ':' <<<"$renewed_fp" | tr 'A-F' 'a-f')\\)" \
    'reload: ban file /etc/parvela/bans: 1 bans \(was 0\)' \
    'ban: closing user [0-9]+ "plain" from 127\.0\.0\.1:[0-9]+: testing the bans' \
    'reload: motd "Renewed\." \(was "Welcome to the test globe\."\)' 'reload: rate 8 \(was 5\)' \
    'warning: reload: max-users 2000 needs a restart; 1000 stays until then'; do
    journal | grep -qE "$line" || fail "no reload line /$line/: $(journal | tail -n 20)"
done
journal | grep -q 'logout user [0-9]* "secure"' && fail "the TLS user was dropped by the reload"
served_fp=$(inside sh -c 'openssl s_client -connect 127.0.0.1:40443 </dev/null 2>/dev/null |
    openssl x509 -noout -fingerprint -sha256' | sed 's/.*=//')
[ "$served_fp" = "$renewed_fp" ] || fail "new handshakes get $served_fp, not the renewed certificate"
wait_journal 'refused login "plain" from 127\.0\.0\.1:[0-9]+: banned \(testing the bans' 20
warnings=$(run_journal -p warning -o cat)
[ "$warnings" = "$(journal | grep 'warning: reload: max-users')" ] ||
    fail "priority warning shows more than the restart notice: $warnings"

# The metrics port, read by Prometheus's own text parser.
inside curl -sf http://127.0.0.1:9464/metrics >"$work/metrics.txt" || fail "no metrics"
/usr/bin/python3 - "$work/metrics.txt" <<'EOF' || fail "the metrics are wrong"
import sys
from prometheus_client.parser import text_string_to_metric_families
values = {}
for family in text_string_to_metric_families(open(sys.argv[1]).read()):
    for s in family.samples:
        values[(s.name, tuple(sorted(s.labels.items())))] = s.value
def get(name, **labels):
    return values[(name, tuple(sorted(labels.items())))]
assert get("parvela_users_online") == 1, get("parvela_users_online")
assert get("parvela_logins_total") >= 2
assert get("parvela_login_refusals_total", reason="banned") >= 1
assert get("parvela_connections", family="ipv4", transport="tls") == 1
assert get("parvela_tls_handshakes_total") >= 1
assert get("parvela_reloads_total") == 1
assert get("parvela_bans") == 1
print("metrics: users_online 1, logins %d, refused as banned %d, reloads 1"
      % (get("parvela_logins_total"), get("parvela_login_refusals_total", reason="banned")))
EOF

inside systemctl stop client-plain client-secure 2>/dev/null || true
inside systemctl stop parvela-server
[ "$(inside systemctl is-active parvela-server || true)" = inactive ] || fail "not inactive"
[ "$(inside systemctl show -p Result --value parvela-server)" = success ] || fail "stop result"
wait_journal 'stopping on signal 15'

echo "-- the server's journal (priority, line):"
run_journal -o json --output-fields=PRIORITY,MESSAGE |
    /usr/bin/python3 -c 'import json, sys
for line in sys.stdin:
    e = json.loads(line)
    print("  <%s> %s" % (e.get("PRIORITY", "?"), e.get("MESSAGE", "")))'

# Purge: the operator's own files go first (dpkg keeps what it did not install), then every
# file of both packages, the conffile and its folder must be gone.
inside rm -rf /etc/parvela/tls /etc/parvela/announce-password /etc/parvela/bans
inside dpkg --purge parvela parvela-server >>"$work/dpkg.log" 2>&1 || fail "dpkg --purge"
left=0
while read -r f; do
    [ -n "$f" ] || continue
    if inside test -e "$f" -a ! -d "$f" || inside test -L "$f"; then
        echo "left behind: $f" >&2
        left=1
    fi
done <<<"$files"
for d in /etc/parvela /usr/share/parvela /usr/share/doc/parvela-server; do
    if inside test -e "$d"; then echo "left behind: $d" >&2; left=1; fi
done
[ $left -eq 0 ] || fail "the purge left files behind"
inside systemctl cat parvela-server >/dev/null 2>&1 && fail "systemd still knows the unit"
echo "purged: no file of either package left; the user parvela-server stays (as Debian keeps system users)"
echo "systemd test: ok"
