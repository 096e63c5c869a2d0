#!/usr/bin/env bash
# How `sfx build -j N` scales: the corpus cut into files of 1 MiB (the members of the
# other benchmarks) packed at one level with 1 thread and with N, in turns (-j 1, -j N,
# -j 1, ...), ROUNDS pairs; the ratio of the two wall times is taken pair by pair, and
# the CPU that -j N spends beside -j 1's for the same work is given too. The volumes
# must be byte-identical.
#
#   bench/build_scaling.sh SFX_BINARY [CORPUS_DIR] [N] [LEVEL] [ROUNDS]
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
source "$here/paired.sh"
sfx=$1
corpus=${2:-${SFX_SHARED_DIR:-$here/../../shared}/corpus}
threads=${3:-8}
level=${4:-6}
rounds=${5:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree"
for f in text.txt source.h binary.elf compressed.gz; do
    dir=${f%%.*}; dir=${dir:0:8}; mkdir -p "$work/tree/$dir"
    split -b 1048576 -d -a 3 --additional-suffix=.DAT "$corpus/$f" "$work/tree/$dir/P"
done
bytes=$(cat "$work"/tree/*/* | wc -c)
files=$(find "$work/tree" -type f | wc -l)

# build J: one quiet build with -j J into $work/jJ; appends "wall cpu" to $work/timesJ.
build() {
    local j=$1 times
    mkdir -p "$work/j$j"
    times=$( { TIMEFORMAT='%R %U %S'; time "$sfx" build -q "-$level" -j "$j" -o "$work/j$j/VOLUME.EXE" \
               "$work/tree" >/dev/null; } 2>&1 )
    awk '{ printf "%s %.3f\n", $1, $2 + $3 }' <<< "$times" >> "$work/times$j"
}
for ((round = 0; round < rounds; round++)); do
    build 1
    build "$threads"
done
cmp -s "$work/j1/VOLUME.EXE" "$work/j$threads/VOLUME.EXE" && same=yes || same=NO

one=$(cut -d' ' -f1 "$work/times1" | spread)
many=$(cut -d' ' -f1 "$work/times$threads" | spread)
speedup=$(paste -d' ' "$work/times1" "$work/times$threads" | awk '{ print $1 / $3 }' | spread)
extra_cpu=$(paste -d' ' "$work/times1" "$work/times$threads" | awk '{ print $4 / $2 }' | spread)
printf '| Threads | Wall seconds, median (range) | MB/s |\n|---:|---:|---:|\n'
for row in "1|$one" "$threads|$many"; do
    read -r median low high <<< "${row#*|}"
    awk -v n="${row%%|*}" -v m="$median" -v l="$low" -v h="$high" -v b="$bytes" \
        'BEGIN { printf "| %d | %.2f (%.2f-%.2f) | %.1f |\n", n, m, l, h, b / m / 1e6 }'
done
read -r median low high <<< "$speedup"
read -r cpu_median cpu_low cpu_high <<< "$extra_cpu"
printf '\n-%s, %d files of 1 MiB, %d pairs: -j %d is %.2f (%.2f-%.2f) times -j 1, spending %.2f (%.2f-%.2f) times its CPU; volumes byte-identical: %s\n' \
    "$level" "$files" "$rounds" "$threads" "$median" "$low" "$high" "$cpu_median" "$cpu_low" "$cpu_high" "$same"
goal_header
if [[ $same != yes ]]; then
    unmeasured "sfx build -j $threads / -j 1" "the two volumes differ"
elif (( $(nproc) < threads )); then
    unmeasured "sfx build -j $threads / -j 1" "the machine has $(nproc) processors, fewer than $threads"
else
    goal "sfx build -j $threads / -j 1, corpus in 1 MiB files" "$speedup" 6 at-least
fi
