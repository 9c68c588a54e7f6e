#!/usr/bin/env bash
# Set-up and the main job: install what is missing, build, and start the demo.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"

# Until the client lands, the demo is the engine's echo pair on 127.0.0.1.
port=${PARVELA_DEMO_PORT:-40100}
./build/examples/qel-echo --server --listen 127.0.0.1:"$port" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
sleep 0.5
./build/examples/qel-echo --client --connect 127.0.0.1:"$port" --count 100 --size 1000
