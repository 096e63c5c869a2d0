#!/usr/bin/env bash
# The packing benchmarks in one run: every level beside the peers' libraries
# (level_bench), the peers' own programs on the same members (peers.sh), and how
# sfx build scales with its threads (build_scaling.sh). A few minutes in all.
#
#   bench/compare.sh BUILD_DIR [CORPUS_DIR]    (BUILD_DIR configured with -DSFX_BUILD_BENCH=ON)
set -euo pipefail
build=$1
here=$(dirname "$0")
corpus=${2:-${SFX_SHARED_DIR:-$here/../../shared}/corpus}
"$build/bench/level_bench" --corpus="$corpus"
echo
echo "The peers' own programs, packed size / original size:"
echo
bash "$here/peers.sh" "$corpus"
echo
bash "$here/build_scaling.sh" "$build/sfx" "$corpus" 8 6
