#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Parvela needs.
# Idempotent: packages already present are left alone. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format cppcheck
  libsdl2-dev libgl-dev libglu1-mesa-dev mesa-utils libgl1-mesa-dri
  libstb-dev libassimp-dev libglm-dev
  libssl-dev openssl ca-certificates libtomlplusplus-dev libsystemd-dev libmicrohttpd-dev
  libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick x11-utils openbox
  xfonts-base
  openuniverse-common fonts-dejavu-core xplanet-images fonts-noto-cjk fonts-symbola
  ngircd valgrind iproute2
  libdbus-1-dev dbus-daemon dbus-bin
  dpkg-dev lintian desktop-file-utils appstream librsvg2-bin man-db groff-base systemd
  nats-server libnats-dev nftables iproute2 curl python3-prometheus-client
  vde-switch vde-wirefilter iputils-ping
  gdb
)

# Dear ImGui's sources come from Debian's source package (scripts/fetch-imgui-source.sh): the
# build compiles them with 32-bit characters.
fetch_imgui() { "$(dirname "$0")/fetch-imgui-source.sh"; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && { fetch_imgui; exit 0; }

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fetch_imgui
