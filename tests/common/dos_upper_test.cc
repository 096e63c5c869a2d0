#include "common/dos_upper.h"

#include <gtest/gtest.h>

namespace sfx::common {
namespace {

// Every byte from 0x61 up is lowered by 0x20, not the letters alone; below it nothing
// changes.
TEST(DosUpper, LowersEveryByteFromLowerCaseA) {
    struct Case {
        std::uint8_t in, out;
    };
    constexpr Case CASES[] = {
        {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {0x60, 0x60}, {'|', '\\'}, {'{', '['}, {'~', '^'},
        {0x7F, 0x5F}, {0x80, 0x60}, {0xE1, 0xC1}, {0xFF, 0xDF}, {' ', ' '}, {0x00, 0x00},
    };
    for (const Case& c : CASES) EXPECT_EQ(dosUpper(c.in), c.out) << int(c.in);
}

// A name is converted whole: spaces and control bytes are kept, nothing is cut.
TEST(DosUpper, ConvertsAWholeName) {
    EXPECT_EQ(dosUpper(std::string_view("read me.txt|x")), "READ ME.TXT\\X");
    EXPECT_EQ(dosUpper(std::string_view("a\0b", 3)), std::string("A\0B", 3));
    EXPECT_EQ(dosUpper(std::string_view("")), "");
}

}  // namespace
}  // namespace sfx::common
