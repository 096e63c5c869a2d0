// sfx run of a volume made for DOS against the DOS stub under DOSBox: where DOS's
// limits change the outcome (paths and specs of 79 characters, the 127-byte tail,
// names cut to 8.3, devices at their names), both must give the same files, report
// lines and exit code. The host stub, run alone, differs in each of these.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stub_runs.h"
#include "support/scratch_directory.h"
#include "support/volume_fixture.h"

namespace fs = std::filesystem;

namespace sfx::testing {
namespace {

// Long names that DOS cuts, two that meet once cut, names DOS cannot make, devices,
// long groups, and a deep group whose last path passes 79 characters under OUTX.
Bytes limitsVolume(const Bytes& stub) {
    const std::string deep = "AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\";
    return buildVolume(stub, {
        {"", {{"A.TXT", storedMember("a")}, {"B.TXT", storedMember("b")},
              {"ABCDEFGHIJ.KLMNO", storedMember("long")}, {"LONGNAME1.TXT", storedMember("first")},
              {"LONGNAME2.TXT", storedMember("second")}, {"A.B.C", storedMember("two dots")},
              {"NODOTSLONGNAME", storedMember("no dot")}, {"CON", storedMember("console")},
              {"NUL.TXT", storedMember("null")}, {"COM1", storedMember("port")}}},
        {"LONGDIRECTORY\\", {{"F.TXT", storedMember("f")}}},
        {"SUB.DIRS\\", {{"G.TXT", storedMember("g")}}},
        {"X.Y.Z\\", {{"H.TXT", storedMember("h")}}},
        {deep, {{"FITS.TXT", storedMember("79")}, {"LONGNAME.TXT", storedMember("80")}}},
    }).bytes;
}

// The tail's words: `count` specs that select nothing, then `last`.
std::string paddedTail(const std::string& first, int count, const std::string& last) {
    std::string tail = first;
    for (int i = 0; i < count; ++i) tail += " Q" + std::to_string(i % 10);
    return tail + " " + last;
}

struct LimitCase {
    const char* name;
    std::string tail;
};

const std::string EIGHTY_STARS(80, '*');

const LimitCase LIMIT_CASES[] = {
    {"Everything", ""},
    {"UnderALongDestination", "C:DESTINATION\\LONGLEVEL.DIRS"},
    // OUTX\ and the group are 68 characters: LONGNAME.TXT makes the path 80.
    {"DeepGroupUnderADestination", "OUTX AAAAAAAA\\*.* -r"},
    {"ASpecBeyondTheLimitSelectsNothing", "OUT " + EIGHTY_STARS + ".TXT"},
    {"ASpecThatFits", "OUT " + std::string(70, '*') + ".TXT"},
    // 125 characters of the tail reach the stub: B.TXT is cut to "B", which selects nothing.
    {"TheTailIsCut", paddedTail("OUT A.TXT", 38, "B.TXT")},
    {"ATailThatFits", paddedTail("OUT A.TXT", 36, "B.TXT")},
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class SfxRunAsDosTest : public ::testing::TestWithParam<LimitCase> {
protected:
    ScratchDirectory scratch_{"sfxrundos"};
};

TEST_P(SfxRunAsDosTest, GivesWhatTheDosStubGives) {
    const LimitCase& c = GetParam();
    ASSERT_FALSE(scratch_.path().empty());
    Bytes volume = limitsVolume(readFileBytes(dosStubPath()));
    StubOutcome dos = runUnderDosBox(scratch_.path() / "dos", "VOLUME.EXE", volume, c.tail);
    StubOutcome run = runThroughSfxRun(scratch_.path() / "run", "VOLUME.EXE", volume, c.tail);
    EXPECT_EQ(run.exitCode, dos.exitCode);
    EXPECT_EQ(reportLines(run.console), reportLines(dos.console));
    EXPECT_EQ(run.tree, dos.tree);
}

INSTANTIATE_TEST_SUITE_P(Table, SfxRunAsDosTest, ::testing::ValuesIn(LIMIT_CASES),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// --dos applies the same limits to a volume of another stub; without it that volume
// runs under the host's.
TEST(SfxRunDosOption, AppliesDosLimitsToAnyStub) {
    ScratchDirectory scratch("sfxrundosoption");
    ASSERT_FALSE(scratch.path().empty());
    Bytes dosVolume = limitsVolume(readFileBytes(dosStubPath()));
    Bytes hostVolume = limitsVolume(readFileBytes(SFX_STUB_PATH));
    StubOutcome dos = runUnderDosBox(scratch.path() / "dos", "VOLUME.EXE", dosVolume, "OUT");
    StubOutcome asDos = runThroughSfxRun(scratch.path() / "asdos", "VOLUME.EXE", hostVolume, "OUT", {"--dos"});
    StubOutcome asHost = runThroughSfxRun(scratch.path() / "ashost", "VOLUME.EXE", hostVolume, "OUT");
    EXPECT_EQ(asDos.exitCode, dos.exitCode);
    EXPECT_EQ(reportLines(asDos.console), reportLines(dos.console));
    EXPECT_EQ(asDos.tree, dos.tree);
    EXPECT_NE(asHost.tree, dos.tree);
    EXPECT_EQ(asHost.tree.count("OUT/ABCDEFGHIJ.KLMNO"), 1u);
}

}  // namespace
}  // namespace sfx::testing
