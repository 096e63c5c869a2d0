/*
 * Checks two name helpers by table: whether a file name is one that Windows keeps for a device,
 * and at which offset the arguments begin in a whole command line.
 */
#include "platform/windows_names.h"

#include <gtest/gtest.h>

namespace sfx::platform {
namespace {

struct ReservedCase {
    const char* name;
    bool reserved;
};
// The part before the first dot decides, in either letter case: CON.TAR.GZ is reserved, X.CON is
// not. COM and LPT need one digit from 1 to 9 behind them, so COM0 and COM10 are ordinary names.
constexpr ReservedCase RESERVED_CASES[] = {
    {"CON", true},      {"con", true},       {"PRN", true},    {"AUX", true},     {"NUL", true},
    {"NUL.TXT", true},  {"CON.TAR.GZ", true}, {"CON.", true},   {"COM1", true},    {"COM9.DOC", true},
    {"LPT1", true},     {"lpt9", true},       {"COM0", false},  {"COM10", false},  {"LPT", false},
    {"CONS.TXT", false}, {"ACON", false},     {"NULL", false},  {"X.CON", false},  {"", false},
    {"COM", false},     {"AUX1", false},
};

TEST(WindowsNames, TheDeviceNamesAreReservedWithAnyExtension) {
    for (const ReservedCase& c : RESERVED_CASES) EXPECT_EQ(isReservedByWindows(c.name), c.reserved) << c.name;
}

struct TailCase {
    const char16_t* line;
    const char16_t* tail;  // what remains behind the program's own name
};
constexpr TailCase TAIL_CASES[] = {
    {u"VOL.EXE OUT *.TXT", u"OUT *.TXT"},
    {u"VOL.EXE", u""},
    {u"\"C:\\Two Words\\VOL.EXE\" OUT", u"OUT"},
    {u"\"C:\\Two Words\\VOL.EXE\"OUT", u""},  // quotes only open and close within the name
    {u"C:\\\"Two Words\"\\VOL.EXE -s", u"-s"},
    {u"VOL.EXE\t \tOUT  \"A B\"", u"OUT  \"A B\""},
    {u"\"VOL.EXE", u""},
    {u"", u""},
};

TEST(WindowsNames, TheCommandTailBeginsBehindTheProgramsName) {
    for (const TailCase& c : TAIL_CASES) {
        std::u16string_view line(c.line);
        // A line without arguments must give an offset no greater than its length, as substr
        // throws beyond that.
        EXPECT_EQ(line.substr(commandTailStart(line)), std::u16string_view(c.tail))
            << std::string(line.begin(), line.end());
    }
}

}  // namespace
}  // namespace sfx::platform
