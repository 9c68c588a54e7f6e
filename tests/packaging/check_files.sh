#!/usr/bin/env bash
# The installed files checked by the tools a distribution checks them with.
# Usage: check_files.sh desktop|metainfo|man|unit SOURCE_DIR BUILD_DIR
set -euo pipefail
what=$1
src=$(cd "$2" && pwd)
build=$(cd "$3" && pwd)
out=$build/packaging
fail() { echo "FAIL: $*" >&2; exit 1; }

case $what in
desktop)
    desktop-file-validate "$src/packaging/parvela.desktop"
    grep -q '^Categories=Network;Chat;' "$src/packaging/parvela.desktop" || fail "categories"
    ;;
metainfo)
    # --no-net: the screenshot's address is not fetched.
    appstreamcli validate --no-net "$out/com.brindlework.Parvela.metainfo.xml"
    # The icon the entry and the data name exists in every size the theme asks for.
    for size in 48 128 256; do
        [ "$(identify -format '%wx%h' "$out/icons/${size}x${size}/parvela.png")" = "${size}x${size}" ] ||
            fail "icon ${size}x${size}"
    done
    ;;
man)
    for page in man/parvela.1 man/parvela-server.8; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$out/$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$page: $warnings"
        text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$out/$page" 2>/dev/null)
        grep -q '^NAME' <<<"$text" || fail "$page: no NAME section"
        grep -q '@' <<<"$text" && fail "$page: an unreplaced @VARIABLE@"
        echo "$page: $(wc -l <<<"$text") lines, no warnings"
    done
    ;;
unit)
    # The unit names the packaged program and configuration file (a blank variable once made
    # it "/parvela-server").
    grep -qx 'ExecStart=/usr/sbin/parvela-server --config /etc/parvela/server.toml $PARVELA_OPTIONS $PARVELA_CLUSTER' \
        "$out/parvela-server.service" || fail "ExecStart: $(grep ^ExecStart= "$out/parvela-server.service")"
    # The unit as installed, but starting the program of this build, with its manual on the
    # manual path (verify opens the Documentation= page).
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    sed "s|^ExecStart=/[^ ]*|ExecStart=$build/bin/parvela-server|" "$out/parvela-server.service" \
        >"$tmp/parvela-server.service"
    mkdir -p "$tmp/man/man8"
    cp "$out/man/parvela-server.8.gz" "$tmp/man/man8/"
    (cd "$tmp" && MANPATH=$tmp/man systemd-analyze verify ./parvela-server.service)
    exposure=$(cd "$tmp" && systemd-analyze security --offline=yes ./parvela-server.service 2>&1 |
        sed -n 's/.*Overall exposure level for parvela-server.service: \([0-9.]*\).*/\1/p')
    echo "systemd-analyze security: exposure $exposure"
    awk -v e="$exposure" 'BEGIN { exit !(e != "" && e < 2.0) }' || fail "exposure $exposure"
    for key in Type=notify 'ExecReload=/bin/kill -HUP $MAINPID' User=parvela-server DynamicUser=yes \
        Restart=on-failure NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes \
        RestrictAddressFamilies=; do
        grep -q "^$key" "$out/parvela-server.service" || fail "the unit lacks $key"
    done
    ;;
*) fail "unknown check $what" ;;
esac
echo "$what: ok"
