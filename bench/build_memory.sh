#!/usr/bin/env bash
# The peak memory of `sfx build` on one large file, against the size of the file: a
# member over 8,388,353 bytes is stored, so the goal is a peak that does not grow
# with the file (at most 64 MB, plus about N x 3 x 8.4 MB for -j N workers). The file
# is sparse, so the disk holds almost none of it; the volume is written beside it and
# removed. Not run in CI: it reads and writes SIZE bytes.
#
#   bench/build_memory.sh SFX_BINARY [SIZE_IN_MIB] [JOBS]
set -euo pipefail
sfx=$1
mib=${2:-3072}
jobs=${3:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/tree"
truncate -s "${mib}M" "$work/tree/BIG.DAT"
printf 'small\n' > "$work/tree/SMALL.TXT"
/usr/bin/time -f '%M %e' -o "$work/time" "$sfx" build -q -j "$jobs" -o "$work/BIG.EXE" "$work/tree"
read -r peak seconds < "$work/time"
echo "sfx build -j $jobs of a ${mib} MiB file: peak resident $((peak / 1024)) MiB, ${seconds} s"
