#!/usr/bin/env bash
# Set-up and every test: formatting, the layering and dead-code checks, the sanitizer run, the
# fuzzers, the install test (as root), then the full suite.
# The last thing printed is ctest's summary of the full suite.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

./scripts/install-deps.sh

echo "== formatting"
mapfile -t sources < <(git ls-files -co --exclude-standard -- '*.h' '*.cpp' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
if [ ${#sources[@]} -gt 0 ]; then
  clang-format --dry-run --Werror "${sources[@]}"
fi

echo "== layers"
./scripts/check-layers.sh

echo "== dead code"
./scripts/check-dead-code.sh

echo "== sanitizer build (ASan + UBSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPARVELA_SANITIZE=ON -DPARVELA_GUI=OFF >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest -L sanitize --output-on-failure -j "$jobs" --timeout 300)

if command -v clang++ >/dev/null; then
  echo "== fuzzers (10 s each)"
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARVELA_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build build-fuzz -j "$jobs" --target fuzz_targets
  ./fuzz/run-all.sh build-fuzz/fuzz 10
else
  echo "== fuzzers skipped: clang is not installed"
fi

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"

echo "== install test (packages from this build, installed and removed again)"
./tests/packaging/install_test.sh build

echo "== tests"
cd build
ctest --output-on-failure -j "$jobs" --timeout 600
