#!/usr/bin/env bash
# The layering check: every #include "..." of the source folders must name a folder that the
# including folder may use. Fails naming file and line of each include that goes upwards.
# Usage: scripts/check-layers.sh [REPOSITORY]   (default: the repository of this script)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The one table of allowed directions, lowest layer first (docs/architecture.md draws it):
# a folder may include itself and the folders listed after it. tools, bench, examples, tests
# and fuzz stand outside the layers and may include anything.
declare -A allowed=(
  [base]=""
  [engine]=""
  [protocol]="engine base"
  [route]="engine base"
  [scene]="route engine base"
  [resources]="base"
  [client]="scene protocol route resources engine base"
  [app]="client resources scene protocol route engine base"
  [server]="protocol engine base"
)
layers=(base engine protocol route scene resources client app server)

# The folder a quoted include names: "dir/file.h" names dir; a bare "file.h" is the
# including file's own folder when it stands beside it, engine for the public qel.h, else the
# one layer folder that holds a file of that name (a folder's public include directory).
include_folder() {
  local from_dir=$1 target=$2
  case "$target" in
    */*) echo "${target%%/*}"; return ;;
  esac
  if [ -e "$from_dir/$target" ]; then echo "${from_dir%%/*}"; return; fi
  if [ "$target" = qel.h ]; then echo engine; return; fi
  local f
  for f in "${layers[@]}"; do
    if [ -e "$f/$target" ]; then echo "$f"; return; fi
  done
  echo "?"
}

failures=0
for folder in "${layers[@]}"; do
  [ -d "$folder" ] || continue
  while IFS=: read -r file line text; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$text")
    used=$(include_folder "$(dirname "$file")" "$target")
    [ "$used" = "?" ] && continue # not one of ours (a library's header)
    [ "$used" = "$folder" ] && continue
    ok=0
    for a in ${allowed[$folder]}; do [ "$a" = "$used" ] && ok=1; done
    if [ $ok -eq 0 ]; then
      echo "$file:$line: $folder/ includes $used/ (\"$target\"), which is not below it"
      failures=$((failures + 1))
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder" \
             --include='*.h' --include='*.cpp' || true)
done

if [ $failures -gt 0 ]; then
  echo "check-layers: $failures include(s) against the layers"
  exit 1
fi
echo "check-layers: every include of ${layers[*]} goes downwards"
