/*
 * Checks which files a spec selects, with and without recursion, and how wildcards match a single
 * name. A spec goes through a fake command tail into loadSpec, and the resulting selection is put
 * to matchGroup and then matchName for each sample entry. The name table skips the group test, so
 * its results depend on the pattern alone.
 */
#include "driver/file_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_host.h"

namespace sfx::driver {
namespace {

struct Entry {
    const char* group;
    const char* file;
};

// The top-level group and the groups SUB\, SUB\DEEP\ and OTHER\.
constexpr Entry ENTRIES[] = {
    {"", "A.TXT"},         {"", "README"},          {"", "SUB"},
    {"SUB\\", "B.TXT"},    {"SUB\\", "C.DOC"},      {"SUB\\DEEP\\", "D.TXT"},
    {"SUB\\DEEP\\", "SUB"}, {"OTHER\\", "E.TXT"},   {"OTHER\\", "NOTES"},
};

// Same order as ENTRIES, because selected() joins its hits in table order and the results are
// compared as whole strings.
const std::string ALL = "A.TXT README SUB SUB\\B.TXT SUB\\C.DOC SUB\\DEEP\\D.TXT SUB\\DEEP\\SUB "
                        "OTHER\\E.TXT OTHER\\NOTES";

// What a pass selects, as "group+file" joined by spaces.
std::string selected(const char* spec, bool recurse, std::size_t specLimit = 80) {
    testing::FakeHost host;
    host.setCommandLine(spec ? std::string("DEST ") + spec : std::string("DEST"));
    std::span<const std::uint8_t> tail = host.commandTail();
    std::vector<std::uint8_t> specBuffer(specLimit);
    // The length byte is at 0 and "DEST " fills 1 to 5, so the spec starts at 6. Position 0 means
    // no spec, which selects everything.
    Selection selection = loadSpec(tail, spec ? std::size_t{6} : std::size_t{0}, recurse, specBuffer);
    std::string out;
    for (const Entry& e : ENTRIES) {
        if (!matchGroup(selection, reinterpret_cast<const std::uint8_t*>(e.group))) continue;
        if (!matchName(selection, reinterpret_cast<const std::uint8_t*>(e.file))) continue;
        if (!out.empty()) out += ' ';
        out += std::string(e.group) + e.file;
    }
    return out;
}

struct SelectionCase {
    const char* spec;  // nullptr: no spec
    std::string plain;
    std::string recursive;
};

// The directory part is compared literally, with its closing backslash. Under recursion it need
// only begin the group: "SUB\" begins "SUB\DEEP\", so D.TXT is added, while "SU\" does not begin
// "SUB\" and finds nothing. A wildcard, drive or leading backslash there matches no sample group.
// With no name behind the last backslash, the directory is ignored and all is selected.
TEST(Selection, GroupAndNameTestsOverTheSampleGroups) {
    const SelectionCase cases[] = {
        {nullptr, ALL, ALL},
        {"SUB\\", ALL, ALL},
        {"*.*", "A.TXT README SUB", ALL},
        {"*", "README SUB", "README SUB SUB\\DEEP\\SUB OTHER\\NOTES"},
        {"SUB\\*.*", "SUB\\B.TXT SUB\\C.DOC", "SUB\\B.TXT SUB\\C.DOC SUB\\DEEP\\D.TXT SUB\\DEEP\\SUB"},
        {"SUB\\DEEP\\*.TXT", "SUB\\DEEP\\D.TXT", "SUB\\DEEP\\D.TXT"},
        {"sub\\*.txt", "SUB\\B.TXT", "SUB\\B.TXT SUB\\DEEP\\D.TXT"},
        {"SU\\*.*", "", ""},
        {"SUB", "SUB", "SUB SUB\\DEEP\\SUB"},
        {"\\SUB\\*.*", "", ""},
        {"C:\\SUB\\*.*", "", ""},
        {"S*\\*.*", "", ""},
        {"S?B\\*.*", "", ""},
        {"*A.TXT", "", ""},
        {"SUB|*.*", "SUB\\B.TXT SUB\\C.DOC", "SUB\\B.TXT SUB\\C.DOC SUB\\DEEP\\D.TXT SUB\\DEEP\\SUB"},
        {"SUB\\B.TXT\tOTHER", "SUB\\B.TXT", "SUB\\B.TXT"},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.spec ? c.spec : "(none)");
        EXPECT_EQ(selected(c.spec, false), c.plain);
        EXPECT_EQ(selected(c.spec, true), c.recursive);
    }
}

TEST(Selection, ASpecThatDoesNotFitSelectsNothing) {
    // A spec that ends in a backslash selects everything, so the boundary shows:
    // 79 characters fit the 80-byte buffer with its NUL, 80 do not.
    EXPECT_EQ(selected((std::string(78, 'X') + "\\").c_str(), false, 80), ALL);
    // 79 X's, the backslash and the NUL need 81 bytes, one more than the buffer holds. Recursion
    // does not change the result.
    EXPECT_EQ(selected((std::string(79, 'X') + "\\").c_str(), false, 80), "");
    EXPECT_EQ(selected((std::string(79, 'X') + "\\").c_str(), true, 80), "");
}

TEST(Selection, ABackslashAtTheSpecsStartEndsItsDirectoryPart) {
    // "\" alone: an empty name behind the directory part, which selects everything.
    EXPECT_EQ(selected("\\", false), ALL);
}

struct NameCase {
    const char* pattern;
    const char* name;
    bool selected;
};

constexpr NameCase NAME_CASES[] = {
    {"A?.TXT", "A.TXT", true},    {"A?.TXT", "AB.TXT", true},  {"A?.TXT", "ABC.TXT", false},
    {"???", "A", true},           {"???", "ABC", true},        {"???", "ABCD", false},
    {"???", "A.B", false},        {"NAME.*", "NAME", true},    {"NAME.*", "NAME.EXT", true},
    {"*", "NAME", true},          {"*", "NAME.EXT", false},    {"*.*", "NAME.EXT", true},
    {"*.", "NAME", true},         {"*.", "NAME.EXT", false},   {"NAME.", "NAME", true},
    {"*X", "ABX", false},         {"a.txt", "A.TXT", true},    {"A.TXT", "a.txt", false},
    {"?.TXT", "a.TXT", true},     {"A.TXT", "A.TXTX", false},  {"A.TXT", "A.TX", false},
};

TEST(Selection, NameTest) {
    for (const NameCase& c : NAME_CASES) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        testing::FakeHost host;
        host.setCommandLine(std::string("DEST ") + c.pattern);
        std::vector<std::uint8_t> specBuffer(80);
        // Going through loadSpec matters for case: it raises the pattern to upper case, so "a.txt"
        // finds A.TXT, but the name is compared as it stands, so "A.TXT" misses a.txt.
        Selection selection = loadSpec(host.commandTail(), 6, false, specBuffer);
        EXPECT_EQ(matchName(selection, reinterpret_cast<const std::uint8_t*>(c.name)), c.selected);
    }
}

}  // namespace
}  // namespace sfx::driver
