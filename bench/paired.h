// What every benchmark here reports the same way: a figure is the median of several
// runs with its range, a ratio is taken pair by pair from runs made in turns (A B A B
// ...), so that a drift of the machine's speed hits both sides of each pair alike, and
// each goal is printed beside its target, met or missed, judged on the median.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace sfx::bench {

// The CPU time of the calling thread: other work on a shared machine slows it less
// than it slows the wall clock.
inline double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

inline Spread spreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

// Runs `work` until it has taken at least `minimum` seconds of CPU, and gives the
// seconds per call. Reading the thread's CPU clock is a system call, some half a
// microsecond on a virtual machine: as long as a call over 64 KiB in cache. So the
// calls run in batches that double while they are short, the clock read once a
// batch, a few dozen times in all.
inline double secondsPerCall(const std::function<void()>& work, double minimum) {
    long calls = 0;
    long batch = 1;
    double start = threadSeconds();
    double spent = 0;
    do {
        for (long i = 0; i < batch; ++i) work();
        calls += batch;
        spent = threadSeconds() - start;
        if (spent < minimum / 32) batch *= 2;
    } while (spent < minimum);
    return spent / calls;
}

// A and B in turns, `rounds` pairs; each side's seconds per call, and the ratio of
// B's time to A's pair by pair: how many times faster A is.
struct PairedRuns {
    std::vector<double> secondsA;
    std::vector<double> secondsB;
    Spread speedup;  // B's time / A's time
};

inline PairedRuns runPaired(const std::function<void()>& a, const std::function<void()>& b, int rounds,
                            double minimum) {
    PairedRuns runs;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double ta = secondsPerCall(a, minimum);
        double tb = secondsPerCall(b, minimum);
        runs.secondsA.push_back(ta);
        runs.secondsB.push_back(tb);
        ratios.push_back(tb / ta);
    }
    runs.speedup = spreadOf(ratios);
    return runs;
}

// A row of the goal table: printed, and, where $SFX_GOALS_FILE names a file, appended
// there too, so that bench/compare.sh gathers every benchmark's goals into one table.
inline void emitGoalRow(const std::string& row) {
    std::fputs(row.c_str(), stdout);
    if (const char* path = std::getenv("SFX_GOALS_FILE"); path != nullptr && *path != '\0') {
        if (std::FILE* file = std::fopen(path, "a")) {
            std::fputs(row.c_str(), file);
            std::fclose(file);
        }
    }
}

// A goal, judged on the median; `atLeast` says which side of the target meets it.
inline void reportGoal(const std::string& what, const Spread& figure, double target, bool atLeast,
                       const char* format = "%.2f") {
    bool met = atLeast ? figure.median >= target : figure.median <= target;
    std::string f = format;
    char range[128] = "exact";
    if (figure.low != figure.high) std::snprintf(range, sizeof range, (f + " to " + f).c_str(), figure.low, figure.high);
    std::string pattern = "| %s | " + f + " | %s | %s " + f + " | %s |\n";
    char row[512];
    std::snprintf(row, sizeof row, pattern.c_str(), what.c_str(), figure.median, range, atLeast ? ">=" : "<=", target,
                  met ? "met" : "MISSED");
    emitGoalRow(row);
}

// A goal that cannot be measured in this run: why, never a figure.
inline void reportUnmeasured(const std::string& what, const std::string& why) {
    emitGoalRow("| " + what + " | not measured: " + why + " | | | |\n");
}

inline void printGoalHeader() {
    std::printf("\n| Goal | Figure (median) | Range | Target | Result |\n|---|---:|---:|---:|---|\n");
}

}  // namespace sfx::bench
