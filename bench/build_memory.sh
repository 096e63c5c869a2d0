#!/usr/bin/env bash
# The peak memory of `sfx build` on one large file, beside the goal. A file larger than
# a packed member holds (8,388,353 bytes) is stored, and streamed from its source into
# the volume in blocks, so the peak must not grow with the file: at most 64 MB, plus
# about N x 3 x 8.4 MB for what -j N workers hold of packed members.
#
# The tree is one sparse file of 1 GiB or 3 GiB (the disk holds almost none of it) and
# one small file; each is built quietly at -j 1 and at -j 8, the two sizes in turns,
# ROUNDS times (3). The peak is the child's resident high-water mark, as GNU time gives
# it from getrusage (ru_maxrss), in MB of 10^6 bytes. Each volume is written in WORK_DIR
# (a fresh directory under $TMPDIR by default) and removed before the next build. Not
# run in CI: it writes some 25 GB in three rounds, a minute or more.
#
#   bench/build_memory.sh SFX_BINARY [ROUNDS [WORK_DIR]]
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
source "$here/paired.sh"
sfx=$(realpath "$1")
rounds=${2:-3}
work=$(mktemp -d "${3:-${TMPDIR:-/tmp}}/build-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT

sizes_mib=(1024 3072)
jobs_list=(1 8)
# The goal for -j N, in MB: 64 beside N workers' three members of 8,388,353 bytes.
goal_mb() { awk -v n="$1" 'BEGIN { printf "%.1f", 64 + n * 3 * 8.388353 }'; }
label() { echo "$(( $1 / 1024 )) GiB"; }

# What keeps a row from being measured, if anything.
why_not=""
[[ -x /usr/bin/time ]] || why_not="no GNU time at /usr/bin/time to read the child's peak (Debian package time)"
free=$(df -P -B1 "$work" | awk 'NR == 2 { print $4 }')

# build MIB J: one build of the MIB file at -j J; appends "peak_mb seconds" to
# $work/peak-MIB-J, or notes why it could not.
build() {
    local mib=$1 j=$2 tree=$work/tree-$1
    if [[ ! -d $tree ]]; then
        mkdir "$tree"
        truncate -s "${mib}M" "$tree/BIG.DAT"
        printf 'small\n' > "$tree/SMALL.TXT"
    fi
    rm -f "$work/BIG.EXE"
    local code=0
    /usr/bin/time -f '%M %e' -o "$work/time" "$sfx" build -q -j "$j" -o "$work/BIG.EXE" "$tree" \
        >/dev/null 2>"$work/err" || code=$?
    if (( code != 0 )); then
        local line
        line=$(grep -m1 'error' "$work/err" || true)
        echo "sfx build exited with $code${line:+: $line}" > "$work/failed-$mib-$j"
        return
    fi
    local volume
    volume=$(stat -c %s "$work/BIG.EXE")
    rm -f "$work/BIG.EXE"
    if (( volume <= mib * 1048576 )); then
        echo "the volume of $volume bytes is smaller than the file" > "$work/failed-$mib-$j"
        return
    fi
    awk '{ printf "%.1f %s\n", $1 * 1024 / 1e6, $2 }' "$work/time" >> "$work/peak-$mib-$j"
}

if [[ -z $why_not ]]; then
    for ((round = 0; round < rounds; round++)); do
        for j in "${jobs_list[@]}"; do
            for mib in "${sizes_mib[@]}"; do
                # The volume needs the file's size on the disk, and a margin.
                if (( free < (mib + 64) * 1048576 )); then
                    echo "$(( free / 1048576 )) MiB free in the work directory, too little for the volume" \
                        > "$work/failed-$mib-$j"
                    continue
                fi
                build "$mib" "$j"
            done
        done
    done
fi

printf '| File | Threads | Peak resident MB, median (range) | Wall seconds, median | Goal MB |\n'
printf '|---:|---:|---:|---:|---:|\n'
for j in "${jobs_list[@]}"; do
    for mib in "${sizes_mib[@]}"; do
        [[ -s $work/peak-$mib-$j ]] || continue
        read -r median low high <<< "$(cut -d' ' -f1 "$work/peak-$mib-$j" | spread)"
        seconds=$(cut -d' ' -f2 "$work/peak-$mib-$j" | spread | cut -d' ' -f1)
        printf '| %s | %d | %.1f (%.1f-%.1f) | %.2f | %s |\n' "$(label "$mib")" "$j" "$median" "$low" "$high" \
            "$seconds" "$(goal_mb "$j")"
    done
done

goal_header
for j in "${jobs_list[@]}"; do
    for mib in "${sizes_mib[@]}"; do
        what="sfx build -j $j peak resident MB, one $(label "$mib") file"
        if [[ -n $why_not ]]; then
            unmeasured "$what" "$why_not"
        elif [[ -s $work/failed-$mib-$j ]]; then
            unmeasured "$what" "$(cat "$work/failed-$mib-$j")"
        else
            goal "$what" "$(cut -d' ' -f1 "$work/peak-$mib-$j" | spread)" "$(goal_mb "$j")" at-most %.1f
        fi
    done
    # Independent of the file's size: the 3 GiB build's peak over the 1 GiB build's,
    # pair by pair (the two were run in turns).
    what="sfx build -j $j peak, 3 GiB file / 1 GiB file"
    small=$work/peak-${sizes_mib[0]}-$j large=$work/peak-${sizes_mib[1]}-$j
    if [[ -n $why_not ]]; then
        unmeasured "$what" "$why_not"
    elif [[ ! -s $small || ! -s $large || -s $work/failed-${sizes_mib[0]}-$j || -s $work/failed-${sizes_mib[1]}-$j ]]; then
        unmeasured "$what" "a build of one of the two sizes was not measured"
    else
        goal "$what" "$(paste -d' ' "$small" "$large" | awk '{ print $3 / $1 }' | spread)" 1.10 at-most
    fi
done
