# Sourced by the benchmark scripts: what bench/paired.h gives the programs. A figure is
# the median of several runs with its range, a ratio is taken pair by pair from runs
# made in turns (A B A B ...), and each goal is printed beside its target, judged on
# the median, and appended to $SFX_GOALS_FILE where that names a file, so that
# bench/compare.sh gathers every goal into one table.

# spread: numbers on standard input, one a line; prints "median low high".
spread() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) exit 1
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        print m, v[1], v[NR] }'
}

# seconds_of COMMAND...: runs it once, output thrown away, and prints its wall time in
# seconds; its exit status is not looked at (a volume's is its count of files).
seconds_of() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    awk -v a="$EPOCHREALTIME" -v b="$start" 'BEGIN { printf "%.6f\n", a - b }'
}

goal_row() {
    printf '%s\n' "$1"
    if [[ -n ${SFX_GOALS_FILE:-} ]]; then printf '%s\n' "$1" >> "$SFX_GOALS_FILE"; fi
}

# goal WHAT "MEDIAN LOW HIGH" TARGET at-least|at-most [FORMAT]
goal() {
    local what=$1 figure=$2 target=$3 side=$4 format=${5:-%.2f}
    goal_row "$(awk -v what="$what" -v f="$figure" -v t="$target" -v side="$side" -v fmt="$format" 'BEGIN {
        split(f, v, " ")
        met = side == "at-least" ? v[1] >= t : v[1] <= t
        range = v[2] == v[3] ? "exact" : sprintf(fmt " to " fmt, v[2], v[3])
        printf "| %s | " fmt " | %s | %s " fmt " | %s |\n", what, v[1], range, side == "at-least" ? ">=" : "<=", t,
               met ? "met" : "MISSED" }')"
}

# unmeasured WHAT WHY: a goal this run cannot measure, and why; never a figure.
unmeasured() {
    goal_row "| $1 | not measured: $2 | | | |"
}

goal_header() {
    printf '\n| Goal | Figure (median) | Range | Target | Result |\n|---|---:|---:|---:|---|\n'
}

# merge_goals FILE...: the goal rows of the same program run in several processes, one
# row a goal in the order they first come: the median of the processes' medians, the
# range from the lowest of their ranges to the highest, judged again on that median. A
# goal that some process could not measure keeps that process's reason.
merge_goals() {
    awk -F'|' '
    function trim(s) { gsub(/^ +| +$/, "", s); return s }
    function decimals(s) { return index(s, ".") ? length(s) - index(s, ".") : 0 }
    {
        what = trim($2); figure = trim($3)
        if (!(what in count)) { order[++goals] = what; count[what] = 0 }
        if (figure ~ /^not measured/) { unmeasured[what] = $0; next }
        n = ++count[what]; median[what, n] = figure + 0; places[what] = decimals(figure)
        range = trim($4)
        if (range == "exact") { low = figure + 0; high = low } else { split(range, r, " to "); low = r[1] + 0; high = r[2] + 0 }
        if (n == 1 || low < lowest[what]) lowest[what] = low
        if (n == 1 || high > highest[what]) highest[what] = high
        target[what] = trim($5)
    }
    END {
        for (g = 1; g <= goals; ++g) {
            what = order[g]
            if (what in unmeasured) { print unmeasured[what]; continue }
            n = count[what]
            for (i = 1; i <= n; ++i) v[i] = median[what, i]
            for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { swap = v[j]; v[j] = v[j - 1]; v[j - 1] = swap }
            m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
            split(target[what], side, " ")
            met = side[1] == ">=" ? m >= side[2] + 0 : m <= side[2] + 0
            fmt = "%." places[what] "f"
            range = lowest[what] == highest[what] ? "exact" : sprintf(fmt " to " fmt, lowest[what], highest[what])
            printf "| %s | " fmt " | %s | %s | %s |\n", what, m, range, target[what], met ? "met" : "MISSED"
        }
    }' "$@"
}
