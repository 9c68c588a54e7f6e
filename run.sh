#!/usr/bin/env bash
# Set-up and the main job: install what is missing, build, and start the living demo: a local
# parvela-server with 40 demo users on 127.0.0.1:40000 and the client pointed at it (see
# scripts/run-demo.sh; the server stops when the client ends).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
exec ./scripts/run-demo.sh build
