#!/usr/bin/env bash
# The packages on a real machine: dpkg -i both, parvela --version from /usr/bin, the installed
# client under Xvfb in an empty home against the installed server shows the textured globe and
# writes its message log under ~/.local/share/parvela; dpkg --purge then leaves nothing behind.
# Needs root (it installs into the machine); skipped with one line otherwise.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
    echo "== install test skipped: installing the packages needs root"
    exit 0
fi
if dpkg-query -W -f='${Status}\n' parvela parvela-server 2>/dev/null | grep -q 'install ok'; then
    echo "== install test skipped: parvela or parvela-server is installed on this machine already"
    exit 0
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
# The packages come from the tree already built.
if [ -z "${PARVELA_GUI_XVFB:-}" ]; then
    "$here/../../scripts/make-packages.sh" "$build" | grep -v '^[IWN]: '
fi
. "$here/../gui/shell_lib.sh"
gui_under_xvfb "$@"
gui_setup /usr/bin
installed=0
# The package makes the system user parvela-server, which Debian keeps after a removal: one
# this test made goes again with the packages.
had_user=0
getent passwd parvela-server >/dev/null && had_user=1
remove_packages() {
    [ $installed -eq 1 ] || return 0
    dpkg --purge parvela parvela-server >/dev/null
    installed=0
    if [ $had_user -eq 0 ] && getent passwd parvela-server >/dev/null; then
        userdel parvela-server 2>/dev/null || true
        groupdel parvela-server 2>/dev/null || true
    fi
}
trap 'rc=$?; remove_packages; (exit $rc); gui_cleanup' EXIT

dpkg -i "$build"/packages/parvela_*.deb "$build"/packages/parvela-server_*.deb >/dev/null
installed=1
files=$(dpkg -L parvela parvela-server | sort -u)
version=$(/usr/bin/parvela --version)
[ "$version" = "parvela $(dpkg-query -W -f='${Version}' parvela)" ] || fail "version: $version"
echo "$version"

# The installed server, with demo users that write to real users every second or two, and its
# demo users' cities from the installed data folder.
/usr/sbin/parvela-server --listen 127.0.0.1:0 --demo-users 3 --demo-interval-scale 0.05 \
    --verbose 2>"$WORK/server.log" &
PIDS+=($!)
for i in $(seq 100); do grep -qE 'listening on 127\.0\.0\.1:[0-9]+' "$WORK/server.log" && break; sleep 0.1; done
port=$(sed -nE 's/.*listening on 127\.0\.0\.1:([0-9]+).*/\1/p' "$WORK/server.log")
[ -n "$port" ] || fail "the installed server did not start: $(tail -n 3 "$WORK/server.log")"

# An empty home: no XDG variables, the settings a first run through the sheet would leave.
export HOME=$WORK/home
unset XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$HOME/.config/parvela"
SETTINGS=$HOME/.config/parvela/settings.toml
cat >"$SETTINGS" <<EOT
[Software.Brindlework.Parvela]
autologin = 1
nickname = "installed"
longitude = 10000000
longitude1 = 10
latitude = 45000000
latitude1 = 45
host = "127.0.0.1"
port = $port
view_rotate = 0
view_automove_viewpoint = 0
EOT
cd "$HOME"
start parvela
wait_log '^Login OK$' 30
grep -q '^data: /usr/share/parvela$' "$WORK/log" || fail "data not from /usr/share/parvela"
find_window 'Parvela -login- user:[0-9]+ incoming:[0-9]+'
sleep 1
area_shot globe
count() {
    convert "$1" -crop "$2" +repage -fx "($3)?1:0" -format '%[fx:round(mean*w*h)]' info:
}
blue=$(count "$WORK/globe.png" 320x320+160+80 'b>r+0.08 && b>0.2')
green=$(count "$WORK/globe.png" 320x320+160+80 'g>b+0.04 && g>=r-0.04 && g>0.2')
[ "$blue" -ge 2000 ] || fail "blue pixels about the centre: $blue"
[ "$green" -ge 200 ] || fail "green pixels about the centre: $green"
echo "installed client: blue $blue green $green"

logs=$HOME/.local/share/parvela
for i in $(seq 150); do compgen -G "$logs/msg_*.txt" >/dev/null && break; sleep 0.2; done
compgen -G "$logs/msg_*.txt" >/dev/null || fail "no message log in $logs"
[ "$(stat -c %a "$logs")" = 700 ] || fail "$logs is not private"
ls "$HOME" | grep -q '^msg_' && fail "a message log in the working folder"
echo "message log: $(ls "$logs")"
kill -TERM "$PID"
wait_exit 10

remove_packages
left=0
while read -r f; do
    [ -n "$f" ] || continue
    # Folders other packages share (/usr, /usr/share/man/...) stay; our own files must go.
    if [ -e "$f" ] && [ ! -d "$f" ] || [ -L "$f" ]; then
        echo "left behind: $f" >&2
        left=1
    fi
done <<<"$files"
for d in /usr/share/parvela /usr/share/doc/parvela /usr/share/doc/parvela-server; do
    [ -e "$d" ] && echo "left behind: $d" >&2 && left=1
done
for d in /etc/parvela; do
    [ -e "$d" ] && echo "left behind: $d" >&2 && left=1
done
[ $left -eq 0 ] || fail "dpkg --purge left files behind"
echo "install test: ok"
