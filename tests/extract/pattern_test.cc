// Patterns over stored paths: the shell's wildcards within a component, both
// separators, case ignored, and a directory selecting what lies below it.
#include "extract/pattern.h"

#include <gtest/gtest.h>

namespace sfx::extract {
namespace {

struct PatternCase {
    const char* pattern;
    const char* path;
    bool matches;
};

constexpr PatternCase PATTERN_CASES[] = {
    {"A.TXT", "A.TXT", true},
    {"a.txt", "A.TXT", true},
    {"*.TXT", "A.TXT", true},
    {"*.TXT", "SUB\\A.TXT", false},  // a star stays within its component
    {"*/*.TXT", "SUB\\A.TXT", true},
    {"sub/a.txt", "SUB\\A.TXT", true},
    {"SUB\\A.TXT", "SUB\\A.TXT", true},
    {"SUB", "SUB\\DEEP\\A.TXT", true},  // a directory brings all below it
    {"SUB/", "SUB\\A.TXT", true},
    {"SU", "SUB\\A.TXT", false},
    {"SUB\\DEEP", "SUB\\A.TXT", false},
    {"?.TXT", "AB.TXT", false},
    {"??.TXT", "AB.TXT", true},
    {"S?B/*", "SUB\\A.TXT", true},
    {"S?B", "S\\B\\A", false},  // nor does a question mark cross a separator
    {"[AB].TXT", "B.TXT", true},
    {"[!AB].TXT", "B.TXT", false},
    {"[^AB].TXT", "C.TXT", true},
    {"[A-C]*", "BETA", true},
    {"[a-c]*", "DELTA", false},
    {"[]].TXT", "].TXT", true},  // a ']' first in a set is a member of it
    {"[.TXT", "[.TXT", true},    // an unclosed '[' is itself
    {"*", "ANY", true},
    {"", "ANY", false},
    {"A*B*C", "AXXBYYC", true},
    {"A*B*C", "AXXBYY", false},
};

TEST(Pattern, MatchesStoredPathsInTheShellsManner) {
    for (const PatternCase& c : PATTERN_CASES)
        EXPECT_EQ(matchesPattern(c.pattern, c.path), c.matches) << c.pattern << " on " << c.path;
}

}  // namespace
}  // namespace sfx::extract
