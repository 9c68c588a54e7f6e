#!/usr/bin/env bash
# Fetches Debian's source package of Dear ImGui into DEST (default: .deps/imgui in the tree),
# for the build to compile with the program's own imconfig (32-bit characters). apt checks the
# files against the signed Sources index of the Debian archive; the machine's apt setup is
# left alone (a private sources list and cache under DEST's parent), so no root is needed.
# Idempotent: a DEST that already holds imgui.cpp is kept.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:-$root/.deps/imgui}
suite=${PARVELA_IMGUI_SUITE:-bookworm}
[ -f "$dest/imgui.cpp" ] && exit 0

for tool in apt-get dpkg-source; do
  command -v "$tool" >/dev/null || { echo "fetch-imgui-source: $tool missing (apt, dpkg-dev)" >&2; exit 1; }
done

work=$(mktemp -d "$(dirname "$dest")/.imgui-fetch.XXXXXX" 2>/dev/null ||
       { mkdir -p "$(dirname "$dest")"; mktemp -d "$(dirname "$dest")/.imgui-fetch.XXXXXX"; })
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/etc" "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
cat >"$work/etc/debian-src.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
apt_opts=(-q -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/etc"
          -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
          -o Debug::NoLocking=1 -o APT::Sandbox::User=)
apt-get "${apt_opts[@]}" update >"$work/update.log" 2>&1 ||
  { cat "$work/update.log" >&2; exit 1; }
(cd "$work/src" && apt-get "${apt_opts[@]}" source imgui >"$work/source.log" 2>&1) ||
  { cat "$work/source.log" >&2; exit 1; }
unpacked=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'imgui-*' | head -n 1)
[ -n "$unpacked" ] && [ -f "$unpacked/imgui.cpp" ] ||
  { echo "fetch-imgui-source: no imgui sources in the package" >&2; exit 1; }
rm -rf "$dest"
mv "$unpacked" "$dest"
echo "fetch-imgui-source: $(basename "$unpacked") in $dest"
