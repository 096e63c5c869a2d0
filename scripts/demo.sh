#!/usr/bin/env bash
# The README's tour on the bundled sample: build sfx and the stub, pack samples/tree
# into a set of volumes, list and test the set, extract it with sfx extract, then run
# each volume in an empty directory and one through sfx run. Each command is shown
# before what it prints.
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
# size and 400 bytes: a set of three.
size=$(( $(stat -c %s "$repo/build/sfxstub") + 400 ))
show sfx build --volume-size "$size" -o SAMPLE.EXE tree
show sfx list SAMPLE_1.EXE SAMPLE_2.EXE SAMPLE_3.EXE
show sfx test SAMPLE_1.EXE SAMPLE_2.EXE SAMPLE_3.EXE
# Given the first volume, sfx extract finds the others by their numbers.
show sfx extract SAMPLE_1.EXE -C extracted

mkdir out
cd out
for v in 1 2 3; do volume ../SAMPLE_$v.EXE; done
cd "$scratch"
# sfx run is the volume's own stub on this host, whatever stub the volume carries.
volume sfx run SAMPLE_3.EXE ran

echo
echo "== compared with the tree"
same() {
    diff <(cd tree && find . -type f | sort | tr a-z A-Z) <(cd "$1" && find . -type f | sort) >/dev/null &&
        (cd tree && find . -type f) | while read -r f; do cmp -s "tree/$f" "$1/$(echo "$f" | tr a-z A-Z)"; done
}
for dir in extracted out; do
    if same "$dir"; then
        echo "$dir: every file is back, byte for byte"
    else
        echo "$dir: the extracted tree differs from the source"
        exit 1
    fi
done
