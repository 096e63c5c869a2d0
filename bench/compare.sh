#!/usr/bin/env bash
# Every benchmark in one run, then one table of every goal: the decoder and the member
# path beside zlib (decode_bench), every level beside the peers' libraries
# (level_bench), the peers' own programs (peers.sh), sfx build's threads
# (build_scaling.sh), many small files against cp -r (extract_tree.sh), and sfx
# build's peak memory on one large file (build_memory.sh). Each figure is a median with
# its range; each ratio is taken pair by pair from runs in turns.
#
# decode_bench and level_bench time everything within one process, and what differs
# from one process to the next moves their ratios more than their pairs show, as the
# machine's drift over minutes moves their speeds. So each runs five times, spread
# over the whole run (level_bench with 2 encode rounds and 3 decode rounds each), and
# its row in the table is the median of the five medians, with the range from the
# lowest of their ranges to the highest. Some fifteen minutes in all.
#
#   bench/compare.sh BUILD_DIR [CORPUS_DIR]    (BUILD_DIR configured with -DSFX_BUILD_BENCH=ON)
set -euo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
corpus=${2:-${SFX_SHARED_DIR:-$here/../../shared}/corpus}
source "$here/paired.sh"
goals=$(mktemp -d)
trap 'rm -rf "$goals"' EXIT

# in_process PASS: decode_bench and level_bench, each process's goals in a file of its own.
in_process() {
    echo "== decode_bench, process $1 of 5"
    SFX_GOALS_FILE=$goals/decode.$1 "$build/bench/decode_bench" --corpus="$corpus" --benchmark_filter=NONE 2>/dev/null
    echo
    echo "== level_bench, process $1 of 5"
    SFX_GOALS_FILE=$goals/level.$1 "$build/bench/level_bench" --corpus="$corpus" --encode-rounds=2 \
        --decode-rounds=3 2>/dev/null
    echo
}

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
in_process 1
echo "== peers.sh: the peers' own programs, packed size / original size"
echo
SFX_GOALS_FILE=$goals/peers bash "$here/peers.sh" "$corpus"
echo
in_process 2
echo "== build_scaling.sh"
SFX_GOALS_FILE=$goals/scaling bash "$here/build_scaling.sh" "$build/sfx" "$corpus" 8 6 8
echo
in_process 3
echo "== extract_tree.sh"
SFX_GOALS_FILE=$goals/extract bash "$here/extract_tree.sh" "$build/sfx"
echo
in_process 4
echo "== build_memory.sh"
SFX_GOALS_FILE=$goals/memory bash "$here/build_memory.sh" "$build/sfx" 5
echo
# What build_memory.sh wrote goes to the disk before the last timings.
sync
in_process 5
echo "== Every goal, from this run"
goal_header
merge_goals "$goals"/decode.*
merge_goals "$goals"/level.*
for part in peers scaling extract memory; do
    if [[ -f $goals/$part ]]; then cat "$goals/$part"; fi
done
echo
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
