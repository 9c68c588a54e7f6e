#!/usr/bin/env bash
# The dead-code check: cppcheck's whole-program unusedFunction over every C++ source of the
# tree (program, server, tests, benchmarks, fuzzers, examples), so a function that nothing
# calls fails the run, naming file and line. Not dead: the engine's public calls declared in
# engine/include/qel.h (the engine's face, whether we call them or not) and the hooks
# GoogleTest calls by name. About 5 s.
# Usage: scripts/check-dead-code.sh [TREE]   (default: the repository of this script)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
command -v cppcheck >/dev/null || {
  echo "check-dead-code: cppcheck is not installed (scripts/install-deps.sh installs it)"
  exit 77
}

mapfile -t sources < <(for d in */; do
  [ -e "$d/CMakeCache.txt" ] && continue
  find "${d%/}" -type f -name '*.cpp'
done | sort)

# The engine's public calls, and what GoogleTest finds by name (TEST bodies come out of its
# macros as functions named __Suite_Test).
public=$(grep -oE '\bqel_[a-z0-9_]+[[:space:]]*\(' engine/include/qel.h | tr -d ' (' | sort -u)
called_by_name='^(__[A-Za-z0-9_]+|SetUp|TearDown|SetUpTestSuite|TearDownTestSuite|PrintTo)$'

report=$(cppcheck --enable=unusedFunction --library=googletest --std=c++20 --language=c++ \
  -I . --max-configs=1 -q --template='{file}:{line}: {id}: {message}' "${sources[@]}" 2>&1 |
  grep ': unusedFunction: ' || true)

failures=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  name=$(sed -E "s/.*The function '([^']+)' is never used.*/\1/" <<<"$line")
  [[ $name =~ $called_by_name ]] && continue
  grep -qxF "$name" <<<"$public" && continue
  echo "${line%%: unusedFunction:*}: $name is never called: remove it (and its declaration)"
  failures=$((failures + 1))
done <<<"$report"

if [ $failures -gt 0 ]; then
  echo "check-dead-code: $failures function(s) nothing calls"
  exit 1
fi
echo "check-dead-code: every function of ${#sources[@]} sources is called (qel.h's public calls aside)"
