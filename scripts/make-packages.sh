#!/usr/bin/env bash
# Builds the Debian packages parvela and parvela-server into build/packages/ from the Release
# tree in build/ (configured and built first when it is not there yet, as on a fresh clone),
# then checks them with lintian: an error fails, warnings are listed.
# Usage: scripts/make-packages.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if [ ! -f "$build/CPackConfig.cmake" ]; then
    ./scripts/install-deps.sh
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target parvela parvela-server share_assets \
    parvela_server_cities packaging_files >/dev/null
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >/dev/null 2>&1) ||
    { echo "make-packages: cpack failed (see $build/_CPack_Packages)" >&2; exit 1; }
mapfile -t debs < <(ls "$build"/packages/*.deb)
[ ${#debs[@]} -eq 2 ] || { echo "make-packages: expected two packages, got ${#debs[@]}" >&2; exit 1; }
printf 'make-packages: %s\n' "${debs[@]}"

if command -v lintian >/dev/null; then
    report=$(lintian --tag-display-limit 0 "${debs[@]}" 2>&1 | grep -v '^running with root' || true)
    [ -z "$report" ] || echo "$report"
    if grep -q '^E: ' <<<"$report"; then
        echo "make-packages: lintian found errors" >&2
        exit 1
    fi
    echo "make-packages: lintian: no errors, $(grep -c '^W: ' <<<"$report" || true) warnings"
else
    echo "make-packages: lintian is not installed; packages not checked"
fi
