/*
 * Covers two escaping forms: the one for messages keeps a backslash as it is, so it cannot be
 * undone, while the reversible one doubles it and unescapedText() restores the bytes.
 */
#include "common/escaped_text.h"

#include <gtest/gtest.h>

namespace sfx::common {
namespace {

TEST(EscapedText, MessagesShowEveryByteThatIsNoPrintableAsciiAsAnEscape) {
    EXPECT_EQ(escapedText("caf\xc3\xa9\n\\ ok"), "caf\\xC3\\xA9\\x0A\\ ok");
}

TEST(EscapedText, TheReversibleFormGivesEveryByteBack) {
    std::string every;
    for (int c = 0; c < 256; ++c) every += char(c);
    // The added text already looks like escapes; it comes back unchanged only because its
    // backslashes are doubled.
    const std::string escaped = escapedReversibly(every + "\\x41\\\\");
    for (char c : escaped) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << int(c);
    EXPECT_EQ(unescapedText(escaped), every + "\\x41\\\\");
    EXPECT_EQ(escapedReversibly("a\\b\xff"), "a\\\\b\\xFF");
    // What a map written earlier holds, \t and \n, reads too.
    EXPECT_EQ(unescapedText("a\\tb\\nc\\x09"), "a\tb\nc\t");
}

TEST(EscapedText, TextThatTheReversibleFormCannotHaveWrittenIsRefused) {
    for (const char* text : {"a\\", "a\\q", "a\\x4", "a\\xG1", "tab\there", "caf\xc3\xa9"})
        EXPECT_FALSE(unescapedText(text).has_value()) << text;
}

}  // namespace
}  // namespace sfx::common
