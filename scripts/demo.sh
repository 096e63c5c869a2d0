#!/usr/bin/env bash
# The README's tour on the bundled sample: build sfx and the stub, pack samples/tree
# into a set of volumes, then get the tree back by running each volume in an empty
# directory. Each command is shown before what it prints.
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

mkdir out
cd out
for v in 1 2 3; do volume ../SAMPLE_$v.EXE; done

echo
echo "== compared with the tree"
cd "$scratch"
if diff <(cd tree && find . -type f | sort | tr a-z A-Z) <(cd out && find . -type f | sort) >/dev/null &&
    (cd tree && find . -type f) | while read -r f; do cmp -s "tree/$f" "out/$(echo "$f" | tr a-z A-Z)"; done; then
    echo "every file is back, byte for byte"
else
    echo "the extracted tree differs from the source"
    exit 1
fi
