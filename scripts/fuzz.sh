#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and fuzzes each for SECONDS (60 by default), all of them
# side by side. Each starts from its committed seed corpus (the decoder also from the
# shared folder's interop members, where present); what it finds new goes to a scratch
# folder, and a crash is kept as build-fuzz/crash-<target>-* and fails the run.
# --long fuzzes each for a CPU-hour instead, keeps what each finds new in
# build-fuzz/long-corpus/<target> for the next long run, and goes on past a finding
# (each is kept) until its hour is up; the run fails if there was any.
#   scripts/fuzz.sh [SECONDS | --long]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

long=false
timeout=10
if [[ ${1:-} == --long ]]; then
    long=true
    seconds=3600
    # An hour on a shared machine meets stalls of more than 10 seconds; a hang still
    # shows at a minute.
    timeout=60
else
    seconds=${1:-60}
fi
jobs=${SFX_JOBS:-$(nproc)}
targets=(decoder run round_trip walk reader tree block)
# The longest input of each, in bytes: the largest interop member, a volume, data that
# every parser packs in a few milliseconds, a whole directory, a volume, a tree of
# some 48 entries, the tables of an extension block.
declare -A max_len=([decoder]=100000 [run]=65536 [round_trip]=8192 [walk]=66000 [reader]=65536 [tree]=4096 [block]=8192)

# Line tables only: a finding's stack still names file and line.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DSFX_FUZZ=ON \
    -DSFX_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target "${targets[@]/#/fuzz_}"

shared=${SFX_SHARED_DIR:-$(realpath -m ../shared)}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Fuzzes one target for its seconds: once, or with --long again after each finding
# with the time left. Writes "inputs coverage findings" to $scratch/<target>.result.
fuzz_target() {
    local target=$1 corpus=$scratch/$target left=$seconds runs=0 findings=0 round=0 started log
    $long && corpus=build-fuzz/long-corpus/$target
    mkdir -p "$corpus"
    local seeds=(fuzz/corpus/$target)
    [[ $target == decoder && -d $shared/interop ]] && seeds+=("$shared/interop")
    while (( left > 0 )); do
        round=$((round + 1))
        log=build-fuzz/fuzz-$target.log
        (( round > 1 )) && log=build-fuzz/fuzz-$target-$round.log
        started=$SECONDS
        local ok=true
        ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            build-fuzz/fuzz/fuzz_$target -max_total_time="$left" -max_len="${max_len[$target]}" \
            -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build-fuzz/crash-$target-" \
            "$corpus" "${seeds[@]}" > "$log" 2>&1 || ok=false
        # The executions of this round: its final count, or its last status line's.
        local done
        done=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
        [[ -n $done ]] || done=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#' || true)
        runs=$((runs + ${done:-0}))
        $ok && break
        findings=$((findings + 1))
        $long || break
        # A finding at start-up comes back at once: give up on the target then.
        (( SECONDS - started >= 10 && round < 50 )) || break
        left=$((left - (SECONDS - started)))
    done
    local cov
    cov=$(cat build-fuzz/fuzz-$target.log build-fuzz/fuzz-$target-[0-9]*.log 2>/dev/null | grep -o 'cov: [0-9]*' | awk '{print $2}' | sort -n | tail -1 || true)
    echo "$runs ${cov:-0} $findings" > "$scratch/$target.result"
}

rm -f build-fuzz/fuzz-*.log
pids=()
for target in "${targets[@]}"; do
    fuzz_target "$target" &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    wait "${pids[$i]}" || true
    read -r runs cov findings < "$scratch/$target.result"
    if (( findings == 0 )); then
        echo "fuzz $target: ${seconds}s, $runs inputs, cov: $cov, no finding"
    else
        echo "fuzz $target: ${seconds}s, $runs inputs, cov: $cov, $findings finding(s); the last log's end and the inputs kept:" >&2
        tail -40 "$(ls -t build-fuzz/fuzz-$target.log build-fuzz/fuzz-$target-[0-9]*.log 2>/dev/null | head -1)" >&2
        ls build-fuzz/crash-$target-* >&2 2>/dev/null || true
        failed=1
    fi
done
exit $failed
