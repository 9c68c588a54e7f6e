#!/usr/bin/env bash
# The dead-code check against a copy of the tree's sources with two functions planted that
# nothing calls: an internal one, which must be named, and a public call of the engine
# declared in qel.h, which must be let through.
# Usage: test_check_dead_code.sh SOURCE_TREE
set -euo pipefail
tree=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/parvela-dead-XXXXXX)
trap 'rm -rf "$work"' EXIT

(cd "$tree" && for d in */; do
  [ -e "$d/CMakeCache.txt" ] && continue
  find "${d%/}" -type f \( -name '*.h' -o -name '*.cpp' \)
done) | (cd "$tree" && xargs cp --parents -t "$work")
mkdir -p "$work/scripts"
cp "$tree/scripts/check-dead-code.sh" "$work/scripts/"

cat >"$work/base/planted.h" <<'CODE'
int planted_unused(int x);
CODE
cat >"$work/base/planted.cpp" <<'CODE'
#include "base/planted.h"

int planted_unused(int x)
{
    return x + 1;
}
CODE
printf '\nint qel_planted_public(int x);\n' >>"$work/engine/include/qel.h"
cat >"$work/engine/planted.cpp" <<'CODE'
#include "engine/include/qel.h"

int qel_planted_public(int x)
{
    return x + 2;
}
CODE

rc=0
out=$("$work/scripts/check-dead-code.sh" "$work" 2>&1) || rc=$?
echo "$out"
failed=0
if [ $rc -eq 77 ]; then exit 77; fi
[ $rc -eq 1 ] || { echo "FAIL: the check passed a tree with a function nothing calls"; failed=1; }
grep -q '^base/planted.cpp:3: planted_unused is never called' <<<"$out" ||
  { echo "FAIL: planted_unused is not named with its file and line"; failed=1; }
if grep -q qel_planted_public <<<"$out"; then
  echo "FAIL: a public call of qel.h was refused"; failed=1
fi
grep -q '^check-dead-code: 1 function(s)' <<<"$out" ||
  { echo "FAIL: the tree itself holds other dead functions, or the count is wrong"; failed=1; }
exit $failed
