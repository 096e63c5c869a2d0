#!/usr/bin/env bash
# The README's tour on the bundled sample: build sfx and the stub, pack samples/tree
# (with a long name, an executable, a symbolic link and an empty directory added) into
# a set of volumes, list and test the set, extract it with sfx extract, then run each
# volume in an empty directory and one through sfx run. Each command is shown before
# what it prints.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
bash scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target sfx sfxstub >/dev/null
export PATH="$repo/build:$PATH"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r samples/tree "$scratch/tree"
cd "$scratch"
# What a modern tree holds and the format cannot: the extension block keeps it.
echo "Notes whose name is no DOS name." > "tree/docs/release notes.txt"
printf '#!/bin/sh\necho "run from the tour"\n' > tree/src/run.sh
chmod 755 tree/src/run.sh
ln -s docs/start.txt tree/start-here
mkdir tree/emptydir
# Fixed mtimes, so that the tour's listing reads the same on every run.
find tree -exec touch -h -d '2026-12-20 12:00:00.5 UTC' {} +

# Shows a command as typed, then runs it; its exit code is kept in $status.
show() {
    echo
    echo "\$ $*"
    status=0
    "$@" || status=$?
}
# The volumes write report lines ended LF CR, as on DOS; shown here without the CRs.
volume() {
    echo
    echo "\$ $*"
    status=0
    "$@" > "$scratch/console" || status=$?
    tr -d '\r' < "$scratch/console"
    echo "(exit code $status: the number of files written)"
}

# The sample is tiny beside the stub, so the tour asks for volumes of the stub's own
# size and 700 bytes: a set of three.
size=$(( $(stat -c %s "$repo/build/sfxstub") + 700 ))
show sfx build --volume-size "$size" -o SAMPLE.EXE tree
volumes=(SAMPLE_*.EXE)
# Given one volume, list and test find the rest of its set, as extract does.
show sfx list SAMPLE_1.EXE
show sfx test SAMPLE_1.EXE
show sfx extract SAMPLE_1.EXE -C extracted
show ls -go --time-style=long-iso extracted extracted/src
# Behind "--" all are patterns, whatever files stand here; -O writes the bytes of the
# files selected to standard output, as unzip -p does.
show sfx extract SAMPLE_1.EXE -O -- src/hello.c
# What the files unpack to is weighed before anything is written: against the free
# space, and against --max-size.
show sfx extract SAMPLE_1.EXE -C capped --max-size 2k 2>&1
echo "(exit code $status)"

mkdir out
cd out
for v in "${volumes[@]}"; do volume "../$v"; done
cd "$scratch"
# sfx run is the volume's own stub on this host, whatever stub the volume carries.
volume sfx run "${volumes[-1]}" ran

echo
echo "== compared with the tree"
# sfx extract gives the tree back whole: names, bytes, modes, mtimes, links, empty
# directories; running the volumes gives what the stub writes, the stored names.
listing() { (cd "$1" && find . -printf '%P %y %m %T@ %l\n' | sort); }
if diff <(listing tree) <(listing extracted) >/dev/null && diff -r --no-dereference tree extracted >/dev/null; then
    echo "extracted: the tree is back whole: names, bytes, modes, mtimes, the link and the empty directory"
else
    echo "extracted: the extracted tree differs from the source"
    exit 1
fi
sfx extract -q --dos-names SAMPLE_1.EXE -C stored
if diff -r out stored >/dev/null; then
    echo "out: every file is back under its stored name, byte for byte, as sfx extract --dos-names gives it"
else
    echo "out: the volumes' files differ from the stored ones"
    exit 1
fi
