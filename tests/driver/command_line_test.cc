/*
 * Checks how a DOS command tail yields a destination, a first spec and one-letter flags, and how
 * the token scanners step through it. The parser returns positions rather than text, so the table
 * test reads each token back from the same tail after parsing. The scanner tests start at position
 * 1, behind the length byte, and pass each found position to the next call until end is set.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include "support/fake_host.h"

namespace sfx::driver {
namespace {

// A token as copyUpper would read it: up to its first byte of 0x20 or less.
std::string tokenString(std::span<const std::uint8_t> tail, std::size_t position) {
    std::string text;
    for (std::uint8_t c : tokenText(tail, position)) {
        // A tab stops the copy too, so a destination with a tab and "*.TXT" behind it reads back
        // as "C:\OUT" alone.
        if (c <= 0x20) break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

struct ParseCase {
    const char* tail;
    const char* destination;
    const char* firstSpec;
    const char* flags;  // letters of the flags left on
};

// Place decides meaning: a spec counts only directly behind the destination, so "C:\OUT -s *.TXT"
// has none, and a leading flag leaves the destination empty as well. "-sr" sets s alone, and "-S"
// sets nothing.
constexpr ParseCase PARSE_CASES[] = {
    {"", "", "", ""},
    {"     ", "", "", ""},
    {"C:\\OUT", "C:\\OUT", "", ""},
    {"C:\\OUT *.TXT", "C:\\OUT", "*.TXT", ""},
    {"C:\\OUT *.TXT *.DOC", "C:\\OUT", "*.TXT", ""},
    {"C:\\OUT *.TXT -r", "C:\\OUT", "*.TXT", "r"},
    {"-s C:\\OUT *.TXT", "", "", "s"},
    {"C:\\OUT -s *.TXT", "C:\\OUT", "", "s"},
    {"C:\\OUT -sr", "C:\\OUT", "", "s"},
    {"C:\\OUT -S -x -", "C:\\OUT", "", ""},
    {"C:\\OUT\t*.TXT", "C:\\OUT", "", ""},
    {"   C:\\OUT  *.TXT    ", "C:\\OUT", "*.TXT", ""},
    {"-s -r -e -n -l -c -s", "", "", "srenlc"},
    {"C:\\OUT *.TXT -", "C:\\OUT", "*.TXT", ""},
};

TEST(ParseCommandLine, FillsDestinationFirstSpecAndFlags) {
    for (const ParseCase& c : PARSE_CASES) {
        SCOPED_TRACE(c.tail);
        testing::FakeHost host;
        host.setCommandLine(c.tail);
        CommandLine line = parseCommandLine(host.commandTail());

        std::span<const std::uint8_t> tail = host.commandTail();
        EXPECT_EQ(tail[0], 0) << "the length byte becomes the empty token";
        EXPECT_EQ(tokenString(tail, line.destination), c.destination);
        EXPECT_EQ(tokenString(tail, line.firstSpec), c.firstSpec);
        std::string flags = c.flags;
        // Options are compared both ways, so a flag that is set but not listed fails too.
        auto on = [&](char letter) { return flags.find(letter) != std::string::npos; };
        EXPECT_EQ(line.options.silent, on('s'));
        EXPECT_EQ(line.options.recurse, on('r'));
        EXPECT_EQ(line.options.stopOnError, on('e'));
        EXPECT_EQ(line.options.nameOnly, on('n'));
        EXPECT_EQ(line.options.oneLine, on('l'));
        EXPECT_EQ(line.options.keepPacked, on('c'));
    }
}

TEST(TokenScanners, StepOverSpacesOnlyAndStopAtTheCR) {
    testing::FakeHost host;
    host.setCommandLine("  A\tB   -x C");
    std::span<const std::uint8_t> tail = host.commandTail();

    // A is at 3, the dash at 9 and C at 12. Were the tab a separator, the next token would be B at
    // 5.
    TokenAt token = skipSpaces(tail, 1);
    ASSERT_FALSE(token.end);
    EXPECT_EQ(tokenString(tail, token.position), "A");  // the tab belongs to the token
    token = nextToken(tail, token.position);
    ASSERT_FALSE(token.end);
    EXPECT_EQ(token.first, '-');
    token = nextToken(tail, token.position);
    ASSERT_FALSE(token.end);
    EXPECT_EQ(token.first, 'C');
    EXPECT_TRUE(nextToken(tail, token.position).end);
}

TEST(TokenScanners, ATailWithoutItsCREndsAtTheSpan) {
    // B is at index 3, the last one, so only the span's size can stop the scan behind it.
    std::uint8_t bytes[] = {0, 'A', ' ', 'B'};
    std::span<const std::uint8_t> tail(bytes);
    TokenAt token = skipSpaces(tail, 1);
    token = nextToken(tail, token.position);
    ASSERT_FALSE(token.end);
    EXPECT_EQ(token.first, 'B');
    EXPECT_TRUE(nextToken(tail, token.position).end);
}

}  // namespace
}  // namespace sfx::driver
