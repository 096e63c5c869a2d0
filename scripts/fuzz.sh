#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and fuzzes each for SECONDS (60 by default), all of them
# side by side. Each starts from its committed seed corpus (the decoder also from the
# shared folder's interop members, where present); what it finds new goes to a scratch
# folder, and a crash is kept as build-fuzz/crash-<target>-* and fails the run.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

seconds=${1:-60}
jobs=${SFX_JOBS:-$(nproc)}
targets=(decoder run round_trip walk reader tree)
# The longest input of each, in bytes: the largest interop member, a volume, a few
# chunks' worth of data, a whole directory, a volume, a tree of some 48 entries.
declare -A max_len=([decoder]=100000 [run]=65536 [round_trip]=65536 [walk]=66000 [reader]=65536 [tree]=4096)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_FUZZ=ON \
    -DSFX_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target "${targets[@]/#/fuzz_}"

shared=${SFX_SHARED_DIR:-$(realpath -m ../shared)}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
pids=()
for target in "${targets[@]}"; do
    mkdir -p "$scratch/$target"
    seeds=(fuzz/corpus/$target)
    [[ $target == decoder && -d $shared/interop ]] && seeds+=("$shared/interop")
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        build-fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -max_len="${max_len[$target]}" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build-fuzz/crash-$target-" \
        "$scratch/$target" "${seeds[@]}" > "build-fuzz/fuzz-$target.log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        runs=$(grep -m1 'stat::number_of_executed_units' "build-fuzz/fuzz-$target.log" | awk '{print $2}')
        cov=$(grep -o 'cov: [0-9]*' "build-fuzz/fuzz-$target.log" | tail -1)
        echo "fuzz $target: ${seconds}s, $runs inputs, $cov, no finding"
    else
        echo "fuzz $target: FAILED; the log's end and the input kept:" >&2
        tail -40 "build-fuzz/fuzz-$target.log" >&2
        ls build-fuzz/crash-$target-* >&2 2>/dev/null || true
        failed=1
    fi
done
exit $failed
