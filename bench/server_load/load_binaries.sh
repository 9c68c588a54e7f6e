# shellcheck shell=bash
# The two binaries every load bench runs, from the build folder named by the bench's first
# argument (default: build beside the sources): server (parvela-server) and load
# (server_load). Sourced by the benches' run.sh after they set here; ends the script when
# one is missing.
build=$(cd "${1:-$here/../../build}" && pwd)
server=$build/bin/parvela-server
load=$build/bench/server_load/server_load
for f in "$server" "$load"; do
    [ -x "$f" ] || { echo "run.sh: $f is missing; build first" >&2; exit 1; }
done
