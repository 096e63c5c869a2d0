#!/usr/bin/env bash
# A volume of many small files against cp -r: system calls per file (strace -f -c)
# and the time of whole processes side by side (farm-bench, else hyperfine, else one
# timed run each).
#
#   bash bench/extract_tree.sh [SFX_TOOL [WORK_DIR]]
#
# SFX_TOOL is the sfx program (by default build/sfx, which finds the stub beside it);
# WORK_DIR is where the tree, the volume and the copies go (by default a fresh
# temporary directory, removed at the end).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
sfx=$(realpath "${1:-$here/build/sfx}")
work=${2:-}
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
"$sfx" build -o TREE.EXE tree
echo "tree: $files files in $directories directories, $bytes bytes; volume $(stat -c %s TREE.EXE) bytes"

# System calls per file, start-up included.
count() {  # label, then the command
    local label=$1; shift
    # The volume's exit code is its count of files, modulo 256: not a failure here.
    strace -f -c -o "$work/strace.out" "$@" >/dev/null || true
    local calls
    calls=$(awk '$NF == "total" { print $(NF-2) }' "$work/strace.out")
    printf '%-34s %7d calls, %6.2f per file\n' "$label" "$calls" "$(echo "$calls / $files" | bc -l)"
}
rm -rf x && mkdir x && (cd x && count "volume, report lines on" ../TREE.EXE)
rm -rf x && mkdir x && (cd x && count "volume, silent (-s)" ../TREE.EXE -s)
(cd x && count "volume, over its own files" ../TREE.EXE)
rm -rf y && count "cp -r" cp -r tree y
# The tree's names are upper case already, so the volume gives back the same tree.
if ! diff -r tree x >/dev/null; then echo "the volume did not give back the tree" >&2; exit 1; fi

# Whole processes side by side, each into a fresh directory.
a="sh -c 'rm -rf x && mkdir x && cd x && ../TREE.EXE >/dev/null; true'"
b="sh -c 'rm -rf y && exec cp -r tree y'"
if command -v farm-bench >/dev/null; then
    eval farm-bench -n 10 --vs "\"$b\"" -- "$a"
elif command -v hyperfine >/dev/null; then
    eval hyperfine -w 1 "\"$a\"" "\"$b\""
else
    for c in "$a" "$b"; do echo "$c"; eval time "$c"; done
fi
