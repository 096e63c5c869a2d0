#!/usr/bin/env bash
# The peers' own programs on the corpus cut into members of 1 MiB, as level_bench cuts
# it: each piece is packed alone, container headers included, and the packed sizes
# are summed per file. Prints a table of packed size / original size.
#
#   bench/peers.sh [CORPUS_DIR]
set -euo pipefail
corpus=${1:-${SFX_SHARED_DIR:-$(dirname "$0")/../../shared}/corpus}
files=(text.txt source.h binary.elf compressed.gz)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | command that packs piece $1 into $2
peers=(
    "gzip -9|gzip -9 -n -c \"\$1\" > \"\$2\""
    "zip -9|zip -9 -q -X -j \"\$2.zip\" \"\$1\" && mv \"\$2.zip\" \"\$2\""
    "libdeflate-gzip -12|libdeflate-gzip -12 -c \"\$1\" > \"\$2\""
    "lz4 -1|lz4 -1 -q -c \"\$1\" > \"\$2\""
    "lz4 -12|lz4 -12 -q -c \"\$1\" > \"\$2\""
    "zstd -19, 32 KB window|zstd -19 --zstd=wlog=15 -q -c \"\$1\" > \"\$2\""
    "arj -m1|arj a -m1 -y piece.arj \"\$1\" > /dev/null && mv piece.arj \"\$2\""
    "lha (lh5)|lha aq \"\$2.lzh\" \"\$1\" && mv \"\$2.lzh\" \"\$2\""
)

# Each piece alone in a directory of its own: archivers store a bare name, and those
# that keep a temporary file in the current directory, or beside the archive (arj),
# do not meet; so arj writes its archive there too.
for f in "${files[@]}"; do
    mkdir -p "$work/$f"
    split -b 1048576 -d -a 3 "$corpus/$f" "$work/$f/p"
    for piece in "$work/$f"/p*; do
        mkdir -p "$work/alone/$f/${piece##*/}"
        ln "$piece" "$work/alone/$f/${piece##*/}/"
    done
done

printf '| Peer |'
for f in "${files[@]}"; do printf ' %s |' "$f"; done
printf ' corpus |\n|---|---:|---:|---:|---:|---:|\n'
jobs=$(nproc)
for entry in "${peers[@]}"; do
    name=${entry%%|*}
    command=${entry#*|}
    printf '| %s |' "$name"
    total_in=0 total_out=0
    for f in "${files[@]}"; do
        out="$work/out/$f"
        rm -rf "$out" && mkdir -p "$out"
        ls "$work/$f" | xargs -P "$jobs" -I{} bash -c "cd '$work/alone/$f/{}' && $command" _ {} "$out/{}"
        in=$(cat "$work/$f"/p* | wc -c)
        packed=$(cat "$out"/p* | wc -c)
        total_in=$((total_in + in)) total_out=$((total_out + packed))
        printf ' %s |' "$(awk -v a="$packed" -v b="$in" 'BEGIN { printf "%.4f", a / b }')"
    done
    printf ' %s |\n' "$(awk -v a="$total_out" -v b="$total_in" 'BEGIN { printf "%.4f", a / b }')"
done
