// DOS's limits as a backend applies them: names cut to 8.3, devices, the tail, and
// the host beneath seeing only what DOS would let through.
#include <gtest/gtest.h>

#include "platform/dos_limits.h"
#include "platform/dos_limits_host.h"
#include "support/fake_host.h"

namespace sfx::testing {
namespace {

struct CutCase {
    const char* path;
    const char* cut;  // nullptr: DOS finds no such name
};

constexpr CutCase CUT_CASES[] = {
    {"OUT\\ABCDEFGHIJ.KLMNO", "OUT\\ABCDEFGH.KLM"},
    {"C:LONGDIRECTORY\\F.TXT", "C:LONGDIRE\\F.TXT"},
    {"SUB.DIRS\\NODOTSLONGNAME", "SUB.DIR\\NODOTSLO"},
    {"\\ROOT\\..\\.\\EXACTLY8.EXT", "\\ROOT\\..\\.\\EXACTLY8.EXT"},
    {".HIDDEN", ".HID"},
    {"NAME.", "NAME."},
    {"D:/SLASHED/LONGNAME99", "D:/SLASHED/LONGNAME"},
    {"A.B.C", nullptr},
    {"X.Y.Z\\H.TXT", nullptr},
};

TEST(DosLimits, NamesAreCutTo83) {
    for (const CutCase& c : CUT_CASES) {
        SCOPED_TRACE(c.path);
        std::string path = c.path;
        std::string out(path.size() + 1, '?');
        std::size_t length = 0;
        ASSERT_EQ(platform::cutToDosNames(path, out.data(), length), c.cut != nullptr);
        if (c.cut) {
            EXPECT_EQ(out.substr(0, length), c.cut);
            EXPECT_EQ(out[length], '\0');
        }
    }
}

TEST(DosLimits, DeviceNamesAloneOrWithAnExtension) {
    for (const char* device : {"CON", "prn", "AUX.TXT", "NUL.", "CLOCK$", "COM1", "com9.x", "LPT1", "LPT9.DAT"})
        EXPECT_TRUE(platform::isDosDevice(device)) << device;
    for (const char* file : {"CONX", "XCON", "COM0", "COM10", "LPT", "CLOCK", "NULL.TXT", "", ".CON"})
        EXPECT_FALSE(platform::isDosDevice(file)) << file;
}

TEST(DosLimitsHost, TheTailIsCutWhereDosCutsIt) {
    const std::string fits(125, 'A');
    for (const std::string& text : {fits, fits + "BC", std::string("OUT *.TXT")}) {
        FakeHost fake;
        fake.setCommandLine(text);
        platform::DosLimitsHost host(fake);
        std::span<std::uint8_t> tail = host.commandTail();
        std::string seen(tail.begin() + 1, tail.end());
        EXPECT_EQ(seen, text.substr(0, 125) + "\r");
    }
}

// The host beneath gets the cut path and the user's prefix measured in it; a device,
// a name with two dots and a path past 79 characters never reach it.
TEST(DosLimitsHost, CreatesAndMakesOnlyWhatDosWould) {
    FakeHost fake;
    platform::DosLimitsHost host(fake);
    EXPECT_EQ(host.pathLimit(), platform::DOS_PATH_LIMIT);
    host.makeDirectory("DESTINATION", 12);
    std::optional<platform::Handle> file = host.create("DESTINATION\\LONGNAME1.TXT", 12);
    ASSERT_TRUE(file.has_value());
    host.close(*file);
    EXPECT_EQ(fake.files.count("DESTINAT\\LONGNAME.TXT"), 1u);
    EXPECT_FALSE(host.create("DESTINATION\\NUL.TXT", 12).has_value());
    EXPECT_FALSE(host.create("DESTINATION\\A.B.C", 12).has_value());
    EXPECT_FALSE(host.create(("DESTINATION\\" + std::string(70, 'X')).c_str(), 12).has_value());
    host.makeDirectory("DESTINATION\\CON", 12);
    const std::vector<std::pair<std::string, std::size_t>> trusted = {{"DESTINAT", 8}, {"DESTINAT\\LONGNAME.TXT", 9}};
    EXPECT_EQ(fake.trusted, trusted);
}

}  // namespace
}  // namespace sfx::testing
