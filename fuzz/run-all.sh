#!/usr/bin/env bash
# Runs every fuzz target found in DIR for SECONDS seconds each; fails on the first crash. A
# target's seeds (fuzz/seeds/<target>/: inputs of the shape it expects) start its corpus.
set -euo pipefail
dir=${1:?usage: run-all.sh DIR SECONDS}
secs=${2:-10}
shopt -s nullglob
found=0
for target in "$dir"/fuzz_*; do
  [ -x "$target" ] || continue
  found=1
  corpus=$(mktemp -d)
  name=$(basename "$target")
  folders=("$corpus")
  [ -d "$(dirname "$0")/seeds/$name" ] && folders+=("$(dirname "$0")/seeds/$name")
  echo "fuzz: $name for ${secs}s"
  "$target" -max_total_time="$secs" -print_final_stats=0 "${folders[@]}" 2>"$corpus.log" \
    || { tail -40 "$corpus.log"; exit 1; }
  tail -1 "$corpus.log"
  rm -rf "$corpus" "$corpus.log"
done
[ $found -eq 1 ] || echo "fuzz: no targets built"
# A machine short of ports makes no crash file of the server's fuzzer.
if [ -x "$dir/fuzz_server_dispatch" ]; then
  rc=0
  "$(dirname "$0")/starved_ports.sh" "$dir/fuzz_server_dispatch" || rc=$?
  [ $rc -eq 0 ] || [ $rc -eq 77 ] || exit 1
fi
