/*
 * Checks the wildcard matcher on single pairs of pattern and text, then a list of patterns against
 * paths, where a slash in the pattern and the directory flag decide. The second test puts its
 * paths to one Exclusion before it asks for the unused patterns, since that answer depends on the
 * queries already made.
 */
#include "pack/exclusion.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct PatternCase {
    const char* pattern;
    const char* text;
    bool matches;
};
// Neither * nor ? crosses a slash, a ] right after the [ belongs to the set, and a [ that is never
// closed stands for itself.
constexpr PatternCase PATTERN_CASES[] = {
    {"*.txt", "a.txt", true},      {"*.txt", "a.txt.gz", false}, {"*", "", true},
    {"a?c", "abc", true},          {"a?c", "ac", false},         {"a*b*c", "axxbyyc", true},
    {"a*b*c", "axxbyy", false},    {"*.txt", "d/a.txt", false},  {"d/*.txt", "d/a.txt", true},
    {"d/*", "d/e/a.txt", false},   {"d?e", "d/e", false},        {"[abc]x", "bx", true},
    {"[!abc]x", "bx", false},      {"[!abc]x", "dx", true},      {"[a-c]x", "cx", true},
    {"[]]", "]", true},            {"[a", "[a", true},           {"\\*", "*", true},
    {"\\*", "a", false},           {"*.TXT", "a.txt", false},    {"**", "abc", true},
};

TEST(ExclusionTest, PatternsMatchAsInTheShell) {
    for (const PatternCase& c : PATTERN_CASES)
        EXPECT_EQ(sfx::pack::matchesPattern(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
}

TEST(ExclusionTest, NamesAnywherePathsFromTheRootDirectoriesByTheirSlash) {
    sfx::pack::Exclusion exclusion({"*.o", "docs/*.tmp", "cache/", "/top", "never"});
    struct Case {
        const char* path;
        bool isDirectory;
        bool excluded;
    };
    const Case cases[] = {
        {"a.o", false, true},           {"src/deep/b.o", false, true},  {"docs/x.tmp", false, true},
        {"src/docs/x.tmp", false, false}, {"cache", true, true},        {"src/cache", true, true},
        {"cache", false, false},        {"top", false, true},           {"src/top", false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(exclusion.excludes(c.path, c.isDirectory), c.excluded) << c.path;
    // The other four patterns each excluded a path above; without the case "top", for one, "/top"
    // would be listed here too.
    EXPECT_EQ(exclusion.unused(), std::vector<std::string>{"never"});
}

}  // namespace
