#!/usr/bin/env bash
# Texts across three clustered parvela-servers while NATS nodes die: KILLS rounds (default
# 20), each killing one of the three NATS nodes with SIGKILL amid 252 texts between users of
# different servers and starting it again; prints each round's lost and doubled texts and the
# totals (tests/e2e/e2e_cluster_kills.sh, which ctest runs with 4 rounds). Builds nothing;
# not a test.
#   bench/cluster_load/nats_kills.sh [BUILD_DIR [KILLS]]   (default: build, 20)
# NATS_AUTH=0 runs the NATS nodes without accounts, for a server build that has none.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
exec "$here/../../tests/e2e/e2e_cluster_kills.sh" "$build/bin" "$build/share" "${2:-20}"
