#!/usr/bin/env bash
# The layering check, over every C++ source of the tree:
# - an include of ours names its file from the root of the tree, in quotes ("client/session.h");
#   a quoted name that is no file there, one that a file beside the includer would shadow, and
#   an angle include of one of our folders (<client/session.h>) are refused;
# - a file of a layer includes only its own folder and the folders below it;
# - SDL, GL and ImGui headers appear only in adapter files (*_sdl, *_gl, *_imgui).
# Fails naming file and line of each offence.
# Usage: scripts/check-layers.sh [TREE]   (default: the repository of this script)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The one table of allowed directions, lowest layer first (docs/architecture.md draws it):
# a folder may include itself and the folders listed for it.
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
# Folders outside the layers: they may include anything of ours.
outside=(tools bench examples tests fuzz)
# Where the display rule does not hold: the benchmarks measure the adapters themselves.
display_free_exempt=(bench)

is_in() {
  local word=$1 w
  shift
  for w in "$@"; do [ "$w" = "$word" ] && return 0; done
  return 1
}

# The top-level folders that hold C++ sources (a build folder, with its CMakeCache.txt, and
# hidden folders are not the tree's). A new one must join the table or the outside list.
folders=()
for d in */; do
  d=${d%/}
  [ -e "$d/CMakeCache.txt" ] && continue
  [ -n "$(find "$d" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.hpp' \) \
    -print -quit)" ] || continue
  folders+=("$d")
done

failures=0
fail() {
  echo "$1"
  failures=$((failures + 1))
}

for folder in "${folders[@]}"; do
  if [ -z "${allowed[$folder]+set}" ] && ! is_in "$folder" "${outside[@]}"; then
    fail "$folder/: holds sources but is neither a layer nor outside the layers in scripts/check-layers.sh"
  fi
done

quoted='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)"'
angled='^[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]+)>'
display='^(SDL[^/]*\.h|SDL2/.*|GL/.*|imgui[^/]*\.h|backends/imgui.*)$'

while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  text=${rest#*:}
  folder=${file%%/*}
  ours=""
  if [[ $text =~ $quoted ]]; then
    target=${BASH_REMATCH[1]}
    if [ ! -f "$target" ]; then
      fail "$file:$line: \"$target\" is not a file of the tree named from its root (ours are \"folder/file.h\", a library's <file.h>)"
      continue
    fi
    beside=${file%/*}/$target
    if [ -f "$beside" ] && ! [ "$beside" -ef "$target" ]; then
      fail "$file:$line: \"$target\" names $beside for the compiler, not the file of that name at the root"
      continue
    fi
    ours=$target
  elif [[ $text =~ $angled ]]; then
    target=${BASH_REMATCH[1]}
    first=${target%%/*}
    if [ "$first" != "$target" ] && { [ -n "${allowed[$first]+set}" ] || is_in "$first" "${outside[@]}"; }; then
      fail "$file:$line: <$target> is one of ours: include it as \"$target\""
      ours=$target
    elif [[ $target =~ $display ]]; then
      base=${file##*/}
      base=${base%.*}
      if ! [[ $base =~ _(sdl|gl|imgui)$ ]] && ! is_in "$folder" "${display_free_exempt[@]}"; then
        fail "$file:$line: <$target> in a file that is not an adapter (*_sdl, *_gl, *_imgui)"
      fi
    fi
  fi
  [ -n "$ours" ] || continue
  [ -n "${allowed[$folder]+set}" ] || continue # outside the layers
  used=${ours%%/*}
  [ "$used" = "$folder" ] && continue
  # shellcheck disable=SC2086 # the table's entries are word lists
  if ! is_in "$used" ${allowed[$folder]}; then
    fail "$file:$line: $folder/ includes $used/ (\"$ours\"), which is not below it"
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' "${folders[@]}" \
  --include='*.h' --include='*.cpp' --include='*.c' --include='*.hpp' || true)

if [ $failures -gt 0 ]; then
  echo "check-layers: $failures offence(s) against the layers or the include rules"
  exit 1
fi
echo "check-layers: every include of ${folders[*]} names its file from the root; each layer's go downwards; display headers only in adapters"
