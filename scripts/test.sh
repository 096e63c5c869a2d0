#!/usr/bin/env bash
# Builds the project and runs every test three times: as built, built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and built with clang.
# SFX_JOBS sets the build's and the run's parallelism (all cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=${SFX_JOBS:-$(nproc)}
# Line tables only (-g1): enough for a failed test's or a sanitizer's backtrace with
# file and line, at about three quarters of full debug information's compile time.
line_tables="-g1 -DNDEBUG"
run_suite() {
    local dir=$1; shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $line_tables" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure
    # Why each skipped test did not run, once per reason.
    local log=$dir/Testing/Temporary/LastTest.log
    if grep -q ': Skipped$' "$log"; then
        echo "skipped, and why:"
        grep -h -A1 ': Skipped$' "$log" | grep -v -e ': Skipped$' -e '^--$' | sort -u | sed 's/^/  /'
    fi
}

echo "== tests, as built"
run_suite build -DSFX_BUILD_BENCH=ON
echo "== tests, with AddressSanitizer and UndefinedBehaviorSanitizer"
# -O1, as the sanitizers' own guides suggest: it compiles in about half the time of -O2
# under their instrumentation, and keeps the stacks readable.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite build-sanitize -DSFX_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 $line_tables"
# Every compiler we name builds everything, and its tests pass.
echo "== tests, built with clang"
CC=clang CXX=clang++ run_suite build-clang
