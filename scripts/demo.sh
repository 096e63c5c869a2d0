#!/usr/bin/env bash
# The main job on the bundled sample: build a volume from samples/tree, run it in an
# empty scratch directory, and show what it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target sfx sfxstub

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
./build/sfx build -o "$scratch/SAMPLE.EXE" samples/tree
volume=$(stat -c %s "$scratch/SAMPLE.EXE")
stub=$(stat -c %s build/sfxstub)
files=$(find samples/tree -type f -printf '%s\n' | awk '{s += $1} END {print s}')
echo "== SAMPLE.EXE: $volume bytes, the stub's $stub and an archive of $((volume - stub)) for $files bytes of files"
mkdir "$scratch/out"
echo "== running the volume in an empty directory"
status=0
(cd "$scratch/out" && ../SAMPLE.EXE) > "$scratch/console" || status=$?
# Report lines end LF CR, as the stub writes them; shown here without the CRs.
tr -d '\r' < "$scratch/console"
echo "== exit code $status (files written)"
echo "== what it wrote"
(cd "$scratch/out" && find . -type f | sort | xargs ls -l | awk '{print $5, $NF}')
echo "== compared with the source tree"
if diff -r <(cd samples/tree && find . -type f | sort | tr a-z A-Z) <(cd "$scratch/out" && find . -type f | sort) >/dev/null; then
    for f in $(cd samples/tree && find . -type f | sort); do
        cmp -s "samples/tree/$f" "$scratch/out/$(echo "$f" | tr a-z A-Z)" || { echo "differs: $f"; exit 1; }
    done
    echo "every file is back, byte for byte"
else
    echo "the extracted tree differs from the source"; exit 1
fi
