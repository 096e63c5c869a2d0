#!/usr/bin/env bash
# Every benchmark in one run, then one table of every goal: the decoder and the member
# path beside zlib (decode_bench), every level beside the peers' libraries
# (level_bench), the peers' own programs (peers.sh), sfx build's threads
# (build_scaling.sh), many small files against cp -r (extract_tree.sh), and last,
# since it leaves the disk writing behind it, sfx build's peak memory on one large
# file (build_memory.sh). Each figure is a median with its range; each ratio is taken
# pair by pair from runs in turns. Some ten minutes in all.
#
#   bench/compare.sh BUILD_DIR [CORPUS_DIR]    (BUILD_DIR configured with -DSFX_BUILD_BENCH=ON)
set -euo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
corpus=${2:-${SFX_SHARED_DIR:-$here/../../shared}/corpus}
source "$here/paired.sh"
export SFX_GOALS_FILE
SFX_GOALS_FILE=$(mktemp)
trap 'rm -f "$SFX_GOALS_FILE"' EXIT

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "== decode_bench"
"$build/bench/decode_bench" --corpus="$corpus" --benchmark_filter=NONE 2>/dev/null
echo
echo "== level_bench"
"$build/bench/level_bench" --corpus="$corpus" 2>/dev/null
echo
echo "== peers.sh: the peers' own programs, packed size / original size"
echo
bash "$here/peers.sh" "$corpus"
echo
echo "== build_scaling.sh"
bash "$here/build_scaling.sh" "$build/sfx" "$corpus" 8 6
echo
echo "== extract_tree.sh"
bash "$here/extract_tree.sh" "$build/sfx"
echo
echo "== build_memory.sh"
bash "$here/build_memory.sh" "$build/sfx"
echo
echo "== Every goal, from this run"
goal_header
cat "$SFX_GOALS_FILE"
echo
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
