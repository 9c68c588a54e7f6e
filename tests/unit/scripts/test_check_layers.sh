#!/usr/bin/env bash
# The layering check against offences planted in a copy of the tree's sources: each case adds
# one file and must be refused (naming the file and line) or, for the allowed ones, pass.
# Usage: test_check_layers.sh SOURCE_TREE
set -euo pipefail
tree=$(cd "$1" && pwd)
check=$tree/scripts/check-layers.sh
work=$(mktemp -d /tmp/parvela-layers-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The sources alone, as the check reads them (no build folders).
mkdir "$work/pristine"
(cd "$tree" && for d in */; do
  [ -e "$d/CMakeCache.txt" ] && continue
  find "${d%/}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.hpp' \)
done) | (cd "$tree" && xargs cp --parents -t "$work/pristine")

failed=0
# expect CASE pass|fail FILE LINE_TEXT [PATTERN [EXTRA_FILE]]: plant LINE_TEXT as line 2 of
# FILE (and an empty EXTRA_FILE) in a fresh copy, run the check, compare its verdict and, on a
# refusal, that a line of its output starts with "FILE:2: " and matches PATTERN.
expect() {
  local name=$1 verdict=$2 file=$3 text=$4 pattern=${5:-} extra=${6:-}
  local copy=$work/$name rc=0 out
  cp -a "$work/pristine" "$copy"
  mkdir -p "$copy/$(dirname "$file")"
  printf '// planted by the test\n%s\n' "$text" >"$copy/$file"
  if [ -n "$extra" ]; then
    mkdir -p "$copy/$(dirname "$extra")"
    : >"$copy/$extra"
  fi
  out=$("$check" "$copy" 2>&1) || rc=$?
  if [ "$verdict" = pass ] && [ $rc -ne 0 ]; then
    echo "FAIL $name: refused a tree it must accept:"; echo "$out"; failed=1
  elif [ "$verdict" = fail ] && [ $rc -eq 0 ]; then
    echo "FAIL $name: accepted \"$text\" in $file"; failed=1
  elif [ "$verdict" = fail ] && ! grep -q "^$file:2: .*$pattern" <<<"$out"; then
    echo "FAIL $name: the refusal does not name $file:2 with /$pattern/:"; echo "$out"; failed=1
  else
    echo "ok   $name"
  fi
}

# The tree as it is passes (a planted comment alone changes nothing).
expect clean_tree pass route/planted.cpp '// nothing'
# Upwards, in either include form.
expect angle_upwards fail route/planted.cpp '#include <client/session.h>' 'route/ includes client/'
expect quoted_upwards fail route/planted.cpp '#include "client/session.h"' 'route/ includes client/'
expect server_to_client fail server/planted.cpp '#include "client/session.h"' 'server/ includes client/'
# Downwards is fine, but only in the one style: a bare name, or ours in angle brackets.
expect downwards pass client/planted.cpp '#include "route/route_graph.h"'
expect bare_name fail client/planted.cpp '#include "session.h"' 'not a file of the tree'
expect angle_downwards fail client/planted.cpp '#include <route/route_graph.h>' 'include it as "route/route_graph.h"'
# A file beside the includer that the compiler would take instead of the root's.
expect shadowed fail route/planted.cpp '#include "base/settings.h"' 'names route/base/settings.h' \
  route/base/settings.h
# Display headers: only in adapters, also in tests.
expect sdl_in_logic fail scene/planted.cpp '#include <SDL.h>' 'not an adapter'
expect gl_in_logic fail client/planted.cpp '#include <GL/gl.h>' 'not an adapter'
expect imgui_in_test fail tests/unit/scene/planted.cpp '#include <backends/imgui_impl_sdl.h>' 'not an adapter'
expect sdl_in_adapter pass scene/planted_sdl.cpp '#include <SDL.h>'
# A new folder of sources must be placed in the layers (its include refused like a bare one).
expect new_folder fail newfloor/planted.cpp '#include "newfloor/planted.h"' 'not a file of the tree'
if ! grep -q '^newfloor/: holds sources but is neither a layer' \
  <<<"$("$check" "$work/new_folder" 2>&1 || true)"; then
  echo "FAIL new_folder: the unplaced folder is not named"; failed=1
fi
exit $failed
