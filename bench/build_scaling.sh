#!/usr/bin/env bash
# How `sfx build -j N` scales: the corpus cut into files of 1 MiB (the members of the
# other benchmarks) packed at one level with 1 thread and with N, best of a few runs
# each; the two volumes must be byte-identical.
#
#   bench/build_scaling.sh SFX_BINARY [CORPUS_DIR] [N] [LEVEL]
set -euo pipefail
shopt -s inherit_errexit
sfx=$1
corpus=${2:-${SFX_SHARED_DIR:-$(dirname "$0")/../../shared}/corpus}
threads=${3:-8}
level=${4:-6}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree"
for f in text.txt source.h binary.elf compressed.gz; do
    dir=${f%%.*}; dir=${dir:0:8}; mkdir -p "$work/tree/$dir"
    split -b 1048576 -d -a 3 --additional-suffix=.DAT "$corpus/$f" "$work/tree/$dir/P"
done
bytes=$(cat "$work"/tree/*/* | wc -c)

best() {  # best wall time in seconds of 3 builds with -j $1
    local best=""
    for run in 1 2 3; do
        local start end
        start=$(date +%s.%N)
        mkdir -p "$work/j$1"
        "$sfx" build "-$level" -j "$1" -o "$work/j$1/VOLUME.EXE" "$work/tree"
        end=$(date +%s.%N)
        best=$(awk -v a="$end" -v b="$start" -v c="$best" 'BEGIN { t = a - b; if (c == "" || t < c) c = t; print c }')
    done
    echo "$best"
}
one=$(best 1)
many=$(best "$threads")
cmp -s "$work/j1/VOLUME.EXE" "$work/j$threads/VOLUME.EXE" && same=yes || same=NO
awk -v one="$one" -v many="$many" -v n="$threads" -v bytes="$bytes" -v same="$same" -v level="$level" 'BEGIN {
    printf "| Threads | Seconds | MB/s |\n|---:|---:|---:|\n"
    printf "| 1 | %.2f | %.1f |\n| %d | %.2f | %.1f |\n", one, bytes / one / 1e6, n, many, bytes / many / 1e6
    printf "\n-%d, %d files of 1 MiB: %.2f times one thread with %d; volumes byte-identical: %s\n",
           level, int(bytes / 1048576 + 0.999), one / many, n, same
}'
