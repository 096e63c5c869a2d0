/*
 * Exercises OutputPath against a fake host that records directory calls in place of making
 * directories on a disk. Nearly every case goes through build(), which calls buildGroupPath with a
 * destination token and a group name, then appendFileName, and hands back what both left behind.
 * The order matters: the group call fixes the prefix and tries its directories, and the file name
 * is then added behind that prefix. The tables cover joining and case, the cut at odd bytes, the
 * fit into the buffer, and names that are refused.
 */
#include "driver/output_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_host.h"

namespace sfx::driver {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string textOf(const std::uint8_t* text) { return reinterpret_cast<const char*>(text); }

struct Built {
    std::vector<std::string> made;
    std::string path;
    std::string nameOnly;  // the path from prefixLength
    bool creatable;
    std::size_t trustedLength;
};

// The limit is the size of the whole buffer, its ending NUL included, so the default of 80 leaves
// room for 79 characters.
Built build(const std::string& destination, const std::string& group, const std::string& file,
            std::size_t limit = 80) {
    testing::FakeHost host;
    // The fill is not zero, so a path left without its NUL would show up as extra bytes in textOf,
    // which reads up to the first NUL.
    Bytes buffer(limit, 0xEE);
    // The token still carries the carriage return that ends it; the builder has to stop there, as
    // no expected path contains one.
    Bytes token = bytesOf(destination + "\r");
    // bytesOf copies size() bytes and so leaves out a string's own terminator; the NUL is added by
    // hand because the group and file names are passed without a length.
    Bytes groupName = bytesOf(group + '\0');
    Bytes fileName = bytesOf(file + '\0');
    OutputPath path(buffer);
    path.buildGroupPath(host, token, groupName.data());
    bool creatable = path.appendFileName(fileName.data());
    return {host.made(), textOf(path.text()), textOf(path.text() + path.prefixLength()), creatable,
            path.trustedLength()};
}

struct PathCase {
    const char* destination;
    const char* group;
    std::vector<std::string> made;
    const char* path;
};

TEST(OutputPath, DirectoriesTriedInOrderAndThePath) {
    const PathCase cases[] = {
        {"c:\\out\\new", "SUB\\DEEP\\", {"C:", "C:\\OUT", "C:\\OUT\\NEW", "C:\\OUT\\NEW\\SUB", "C:\\OUT\\NEW\\SUB\\DEEP"},
         "C:\\OUT\\NEW\\SUB\\DEEP\\A.TXT"},
        {"a:", "", {}, "A:A.TXT"},
        {"", "SUB\\", {"SUB"}, "SUB\\A.TXT"},
        {"", "", {}, "A.TXT"},
        {"out\\", "", {"OUT"}, "OUT\\A.TXT"},
        {"\\", "", {""}, "\\A.TXT"},
        {"out|new", "", {"OUT", "OUT\\NEW"}, "OUT\\NEW\\A.TXT"},
        {"a:", "SUB\\", {"A:SUB"}, "A:SUB\\A.TXT"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.destination);
        Built built = build(c.destination, c.group, "A.TXT");
        EXPECT_EQ(built.made, c.made);
        EXPECT_EQ(built.path, c.path);
        EXPECT_EQ(built.nameOnly, "A.TXT");
        EXPECT_TRUE(built.creatable);
    }
}

TEST(OutputPath, NamesAreCutAtTheirFirstControlOrSpaceByte) {
    Built built = build("out", "SUB X\\", "A B.TXT");
    EXPECT_EQ(built.path, "OUT\\SUBA");  // the cut drops the group's backslash, as on DOS
    // SUB is not tried, because the cut group has no backslash left to mark it as a directory.
    EXPECT_EQ(built.made, (std::vector<std::string>{"OUT"}));
}

TEST(OutputPath, TheDestinationPrefixIsTrusted) {
    testing::FakeHost host;
    Bytes buffer(80);
    Bytes token = bytesOf("out\\new\r");
    Bytes group = bytesOf(std::string("SUB\\") + '\0');
    OutputPath path(buffer);
    path.buildGroupPath(host, token, group.data());
    EXPECT_EQ(path.trustedLength(), 8u);  // "OUT\NEW\"
    using Call = std::pair<std::string, std::size_t>;
    // The number given with a directory is the smaller of its own length and the trustedLength of
    // 8: 3 for OUT, 7 for OUT\NEW, but 8 of the 11 characters of OUT\NEW\SUB, so that the part
    // from the group stays outside it.
    EXPECT_EQ(host.trusted, (std::vector<Call>{{"OUT", 3}, {"OUT\\NEW", 7}, {"OUT\\NEW\\SUB", 8}}));
}

TEST(OutputPath, APathThatDoesNotFitIsNotCreatable) {
    // Destination of 70 characters: with "\SUB\" the prefix is 75, and a file name
    // of 4 characters fills the 80 bytes exactly.
    std::string destination(70, 'D');
    Built fits = build(destination, "SUB\\", "ABCD");
    EXPECT_TRUE(fits.creatable);
    EXPECT_EQ(fits.path.size(), 79u);

    Built fileTooLong = build(destination, "SUB\\", "ABCDE");
    EXPECT_FALSE(fileTooLong.creatable);
    EXPECT_EQ(fileTooLong.path, destination + "\\SUB\\ABCD");  // the part that fits
    EXPECT_EQ(fileTooLong.made.size(), 2u) << "the group's own prefix fits, so its chain is made";

    Built prefixTooLong = build(std::string(76, 'D'), "SUB\\", "A");
    EXPECT_FALSE(prefixTooLong.creatable);
    EXPECT_TRUE(prefixTooLong.made.empty());
    EXPECT_EQ(prefixTooLong.path, std::string(76, 'D') + "\\SU");

    // A destination that fills the buffer with its NUL has no room for its backslash.
    Built destinationFills = build(std::string(79, 'D'), "", "A");
    EXPECT_FALSE(destinationFills.creatable);
    EXPECT_TRUE(destinationFills.made.empty());
    EXPECT_EQ(destinationFills.path, std::string(79, 'D'));

    Built destinationTooLong = build(std::string(100, 'D'), "", "A");
    EXPECT_FALSE(destinationTooLong.creatable);
    EXPECT_TRUE(destinationTooLong.made.empty());
    EXPECT_EQ(destinationTooLong.path, std::string(79, 'D'));
}

// Tells when the refusal falls. A bad group is refused before any directory is tried; a bad file
// name comes to light after buildGroupPath has already made the group's directories.
enum class Verdict { Kept, GroupRefused, FileRefused };

struct GuardCase {
    const char* group;
    const char* file;
    Verdict verdict;
};

TEST(OutputPath, NamesThatCouldLeaveTheDestinationAreRefused) {
    constexpr Verdict K = Verdict::Kept, G = Verdict::GroupRefused, F = Verdict::FileRefused;
    // A component may not be empty, . or .., though a group may be empty as a whole; a colon or a
    // forward slash is refused as well. Longer names of dots pass, such as "..." and .A. Since |
    // splits like a backslash, A|..| fails on its middle component, and " A" is cut at its leading
    // space to nothing.
    const GuardCase cases[] = {
        {"", "A.TXT", K},        {"SUB\\DEEP\\", "A.TXT", K}, {"SUB", "A", K},
        {"SUB\\", "DEEP\\A.TXT", K}, {"", "...", K},            {"", ".A", K},
        {"..\\", "A.TXT", G},   {"SUB\\..\\", "A.TXT", G},   {"\\", "A.TXT", G},
        {"\\ETC\\", "A.TXT", G}, {"C:\\", "A.TXT", G},        {"C:", "A.TXT", G},
        {"A|..|", "A.TXT", G},   {"SUB\\\\", "A.TXT", G},     {".\\", "A.TXT", G},
        {"A/B\\", "A.TXT", G},  {"SUB\\..", "A", G},
        {"", "..", F},           {"", ".", F},                {"", "\\A.TXT", F},
        {"", "C:A.TXT", F},      {"", "A:", F},               {"", "..|A.TXT", F},
        {"", "SUB\\..\\A", F},  {"", "A/B", F},              {"", "SUB\\", F},
        {"", " A", F},           {"SUB.", ".", F},            {"SUB\\", "..", F},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " + " + c.file);
        Built built = build("out", c.group, c.file);
        // In the group cases the file name itself is fine, so appendFileName has to return false
        // on account of the earlier buildGroupPath.
        EXPECT_EQ(built.creatable, c.verdict == K);
        if (c.verdict == G) {
            EXPECT_TRUE(built.made.empty()) << "nothing made for a refused group";
        }
        if (c.verdict == F && std::string(c.group) == "SUB\\") {
            EXPECT_EQ(built.made.size(), 2u) << "a valid group's chain is made as ever";
        }
    }
}

}  // namespace
}  // namespace sfx::driver
