#!/usr/bin/env bash
# A volume of many small files against cp -r: system calls per file (strace -f -c) of
# the volume run as a program and of sfx extract, and their wall times against cp -r's,
# in turns (A, cp -r, cp -r, A, ...), each into a fresh directory made and written out
# before the clock starts; every ratio is the median of the pairs, with its range.
#
#   bash bench/extract_tree.sh [SFX_TOOL [WORK_DIR [ROUNDS]]]
#
# SFX_TOOL is the sfx program (by default build/sfx, which finds the stub beside it);
# WORK_DIR is where the tree, the volume and the copies go (by default a fresh
# temporary directory, removed at the end); ROUNDS is the number of pairs (16).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/paired.sh"
sfx=$(realpath "${1:-$here/build/sfx}")
work=${2:-}
rounds=${3:-16}
if [[ -z $work ]]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
work=$(realpath "$work")
cd "$work"

# 13 directories of 16 subdirectories each, 223 with the top level; 4,257 files of
# 1 to 15 KB, text that packs and bytes that do not, about 32 MB, always the same.
rm -rf tree && mkdir tree
awk -v root=tree 'BEGIN {
    srand(8);
    split("the of volume member chunk table window group record stub file directory", words, " ");
    dirs[0] = root;
    n = 1;
    for (d = 0; d < 13; d++) {
        top = sprintf("%s/D%02d", root, d); dirs[n++] = top;
        for (s = 0; s < 16; s++) dirs[n++] = sprintf("%s/S%02d", top, s);
    }
    for (i = 1; i < n; i++) system("mkdir -p " dirs[i]);
    for (f = 0; f < 4257; f++) {
        dir = dirs[f % n];
        size = 1024 + int(rand() * 14336);
        if (f % 3 == 2) {
            name = sprintf("%s/F%04d.BIN", dir, f);
            for (b = 0; b < size; b += 2) printf "%c%c", 33 + int(rand() * 94), 33 + int(rand() * 94) > name;
        } else {
            name = sprintf("%s/F%04d.TXT", dir, f);
            for (b = 0; b < size; b += 8) printf "%s ", words[1 + int(rand() * 12)] > name;
        }
        close(name);
    }
}'
files=$(find tree -type f | wc -l)
directories=$(find tree -type d | wc -l)
bytes=$(du -sb tree | cut -f1)
"$sfx" build -q -o TREE.EXE tree
echo "tree: $files files in $directories directories, $bytes bytes; volume $(stat -c %s TREE.EXE) bytes"

# System calls per file, start-up included; the count is the fourth column of strace's
# total line whether or not a call failed.
declare -A per_file
count() {  # key, label, the directory to run in, then the command
    local key=$1 label=$2 dir=$3; shift 3
    (cd "$dir" && strace -f -c -o "$work/strace.out" "$@" >/dev/null 2>&1) || true
    local calls
    calls=$(awk '$NF == "total" { print $4 }' "$work/strace.out")
    per_file[$key]=$(awk -v c="$calls" -v f="$files" 'BEGIN { printf "%.2f", c / f }')
    printf '%-34s %7d calls, %6.2f per file\n' "$label" "$calls" "${per_file[$key]}"
}
fresh() { rm -rf "$work/x" "$work/y" && mkdir "$work/x"; }
if command -v strace >/dev/null; then
    fresh && count stub "volume, report lines on" x ../TREE.EXE
    fresh && count silent "volume, silent (-s)" x ../TREE.EXE -s
    count over "volume, over its own files" x ../TREE.EXE
    fresh && count extract "sfx extract -j 1" . "$sfx" extract -q -j 1 TREE.EXE -C x
    fresh && count cp "cp -r" . cp -r tree y
fi
# The tree's names are upper case already, so the volume gives back the same tree.
fresh && (cd x && ../TREE.EXE >/dev/null || true)
if ! diff -r tree x >/dev/null; then echo "the volume did not give back the tree" >&2; exit 1; fi
fresh && "$sfx" extract -q TREE.EXE -C x >/dev/null
if ! diff -r tree x >/dev/null; then echo "sfx extract did not give back the tree" >&2; exit 1; fi

# pair KEY COMMAND...: COMMAND and cp -r in turns, each into a fresh directory made
# before the clock starts, with the removal of the last output written out first
# (sync), so that neither side meets the journal of the other's; the side that goes
# first changes from pair to pair, and one pair before the rounds is not counted.
# Prints "median low high" of COMMAND's time / cp -r's.
pair() {
    local key=$1; shift
    : > "$work/ratios.$key"
    : > "$work/times.$key"
    ours() { fresh && sync && cd x && seconds_of "$@"; }
    theirs() { fresh && sync && seconds_of cp -r tree y; }
    for ((round = -1; round < rounds; round++)); do
        if (( round % 2 )); then
            a=$(ours "$@")
            b=$(theirs)
        else
            b=$(theirs)
            a=$(ours "$@")
        fi
        (( round < 0 )) && continue
        echo "$a $b" >> "$work/times.$key"
        awk -v a="$a" -v b="$b" 'BEGIN { print a / b }' >> "$work/ratios.$key"
    done
    spread < "$work/ratios.$key"
}
stub=$(pair stub ../TREE.EXE)
one=$(pair one "$sfx" extract -q -j 1 ../TREE.EXE)
eight=$(pair eight "$sfx" extract -q -j 8 ../TREE.EXE)
printf '\nWall time against cp -r, median of %d pairs in turns (range):\n' "$rounds"
for row in "volume run as a program|$stub" "sfx extract -j 1|$one" "sfx extract -j 8|$eight"; do
    read -r median low high <<< "${row#*|}"
    printf '  %-24s %.2f (%.2f-%.2f)\n' "${row%%|*}" "$median" "$low" "$high"
done

goal_header
if [[ -n ${per_file[stub]:-} ]]; then
    goal "volume run as a program: system calls a file" "${per_file[stub]} ${per_file[stub]} ${per_file[stub]}" 12 at-most
    goal "sfx extract -j 1: system calls a file" "${per_file[extract]} ${per_file[extract]} ${per_file[extract]}" 12 at-most
else
    unmeasured "volume run as a program: system calls a file" "strace is not installed"
    unmeasured "sfx extract -j 1: system calls a file" "strace is not installed"
fi
goal "volume run as a program / cp -r, wall time" "$stub" 1.05 at-most
goal "sfx extract -j 1 / cp -r, wall time" "$one" 1.1 at-most
if (( $(nproc) < 8 )); then
    unmeasured "sfx extract -j 8 / cp -r, wall time" "the machine has $(nproc) processors, fewer than 8"
else
    goal "sfx extract -j 8 / cp -r, wall time" "$eight" 0.999 at-most
fi
