// The Windows stub under Wine against the host stub: the same archive behind each
// stub, the same arguments, and both must leave the same files and give the same
// console bytes and exit code. Then what only Windows asks: the names it reserves for
// its devices, the program's own name quoted on its command line, and the target that
// sfx build writes.
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pack/packed_member.h"
#include "support/process_run.h"
#include "support/scratch_directory.h"
#include "support/volume_fixture.h"
#include "support/wine_run.h"
#include "volume/self_name_field.h"

namespace fs = std::filesystem;

namespace sfx::testing {
namespace {

Bytes textOf(std::size_t size, int seed) {
    Bytes text;
    for (int i = 0; text.size() < size; ++i) {
        std::string line = "line " + std::to_string((i * 7919 + seed) % 1000) + " of a text that packs\r\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    text.resize(size);
    return text;
}

Bytes packedOf(const Bytes& data) {
    std::optional<Bytes> member = pack::encodePackedMember(data);
    EXPECT_TRUE(member.has_value());
    return member.value_or(Bytes{});
}

// Stored and packed members in nested groups, one packed member across many windows.
std::vector<FixtureGroup> treeGroups() {
    return {
        {"", {{"A.TXT", packedOf(textOf(3000, 1))}, {"B.DOC", storedMember("a document")},
              {"README", storedMember("no extension")}, {"EMPTY.TXT", storedMember("")}}},
        {"SUB\\", {{"X.TXT", packedOf(textOf(200000, 2))}, {"Y.DAT", storedMember(textOf(70000, 9))}}},
        {"SUB\\DEEP\\", {{"Z.TXT", packedOf(textOf(500, 3))}}},
    };
}

// Four files of which the third fails its CRC.
std::vector<FixtureGroup> damagedGroups() {
    Bytes damaged = packedOf(textOf(40000, 4));
    damaged[damaged.size() / 2] ^= 0x5A;
    return {{"", {{"F1.TXT", storedMember("one")}, {"F2.TXT", packedOf(textOf(9000, 5))}, {"F3.TXT", damaged},
                  {"F4.TXT", storedMember("four")}}}};
}

// Names that leave the destination, and a group of them.
std::vector<FixtureGroup> hostileGroups() {
    return {{"", {{"..\\UP.TXT", storedMember("up")}, {"A:B.TXT", storedMember("ads")}, {"OK.TXT", storedMember("ok")}}},
            {"..\\OUT\\", {{"C.TXT", storedMember("c")}}},
            {"OK\\", {{"E.TXT", storedMember("e")}}}};
}

// 300 files written give the exit code 44.
std::vector<FixtureGroup> manyGroups() {
    FixtureGroup many{"MANY\\", {}};
    for (int i = 0; i < 300; ++i) many.files.push_back({"F" + std::to_string(1000 + i) + ".TXT", storedMember("x")});
    return {{"", {}}, many};
}

struct WineCase {
    const char* name;
    std::function<std::vector<FixtureGroup>()> groups;
    const char* tail;
    int exitCode;  // what both give, so that the case shows what it was made for
};

// No token holds a blank: Wine quotes such an argument on the command line it makes,
// where a DOS shell would pass the text as typed.
const WineCase WINE_CASES[] = {
    {"everything", treeGroups, "", 7},
    {"a destination", treeGroups, "OUT", 7},
    {"destination levels and a spec", treeGroups, "OUT\\NEW *.TXT", 2},
    {"two specs, two passes", treeGroups, "OUT *.TXT A.* *.DOC", 4},
    {"recurse", treeGroups, "OUT SUB\\*.* -r", 3},
    {"an option first", treeGroups, "-n SUB\\*.*", 9},
    {"silent", treeGroups, "OUT -s", 7},
    {"names only", treeGroups, "OUT -r -n", 7},
    {"kept packed", treeGroups, "OUT -c", 7},
    {"lower case", treeGroups, "out sub\\*.txt", 1},
    {"a spec as the destination", treeGroups, "*.TXT", 0},
    {"damaged", damagedGroups, "OUT", 3},
    {"stop on error", damagedGroups, "OUT -e", 2},
    {"one line", damagedGroups, "-l", 3},
    {"hostile names", hostileGroups, "OUT", 2},
    {"the exit code modulo 256", manyGroups, "", 44},
};

std::vector<std::string> tokensOf(const std::string& tail) {
    std::vector<std::string> tokens;
    std::istringstream words(tail);
    for (std::string word; std::getline(words, word, ' ');)
        if (!word.empty()) tokens.push_back(word);
    return tokens;
}

class WindowsStubTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }
    // The volume of `groups` behind `stub` as `name` in a folder of its own, run in an
    // empty folder `here` beside it.
    Outcome runVolume(const std::string& run, const Bytes& stub, const std::vector<FixtureGroup>& groups,
                      const std::string& name, const std::vector<std::string>& args, bool underWine) {
        fs::path work = scratch_.path() / run, here = work / "here";
        fs::create_directories(here);
        fs::path volume = work / name;
        writeBytes(volume, buildVolume(stub, groups).bytes, fs::perms(0755));
        if (underWine) return runUnderWine(volume, args, here, work);
        std::vector<std::string> argv = {volume.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, here, work);
    }
    fs::path here(const std::string& run) const { return scratch_.path() / run / "here"; }
    ScratchDirectory scratch_{"windows"};
};

TEST_F(WindowsStubTest, EveryCaseGivesWhatTheHostStubGives) {
    SFX_NEEDS_WINE();
    const Bytes hostStub = readBytes(SFX_STUB_PATH), windowsStub = readBytes(windowsStubPath());
    ASSERT_FALSE(windowsStub.empty());
    int n = 0;
    for (const WineCase& c : WINE_CASES) {
        SCOPED_TRACE(c.name);
        std::string id = std::to_string(n++);
        std::vector<FixtureGroup> groups = c.groups();
        Outcome host = runVolume("host" + id, hostStub, groups, "VOLUME.EXE", tokensOf(c.tail), false);
        Outcome windows = runVolume("windows" + id, windowsStub, groups, "VOLUME.EXE", tokensOf(c.tail), true);
        EXPECT_EQ(windows.exitCode, host.exitCode);
        EXPECT_EQ(windows.out, host.out);
        EXPECT_EQ(treeFiles(here("windows" + id), false), treeFiles(here("host" + id), false));
        EXPECT_EQ(host.exitCode, c.exitCode) << "the case no longer shows what it was made for";
    }
}

// Windows hands a device for CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, with
// any extension: each is a failed create, and a group of such a name makes nothing.
// The program's own name, quoted since its folder holds a space, is no argument, and
// a record named like the volume leaves it whole.
TEST_F(WindowsStubTest, ReservedNamesAndItsOwnVolumeAreFailedCreates) {
    SFX_NEEDS_WINE();
    const Bytes windowsStub = readBytes(windowsStubPath());
    std::vector<FixtureGroup> groups = {
        {"", {{"CON", storedMember("console")}, {"NUL.TXT", storedMember("null")}, {"COM1", storedMember("c")},
              {"LPT9.DOC", storedMember("p")}, {"aux.x", storedMember("a")}, {"COM10", storedMember("ten")},
              {"CONS.TXT", storedMember("cons")}, {"VOL.EXE", storedMember("over the volume")}}},
        {"PRN\\", {{"A.TXT", storedMember("printer")}}},
    };
    fs::path work = scratch_.path() / "two words";
    fs::create_directories(work);
    Bytes volume = buildVolume(windowsStub, groups).bytes;
    writeBytes(work / "vol.exe", volume, fs::perms(0755));
    Outcome outcome = runUnderWine(work / "vol.exe", {}, work, work);
    EXPECT_EQ(outcome.exitCode, 2);
    std::string lines = outcome.out.substr(outcome.out.find("\r\n\n") + 3);
    EXPECT_EQ(lines,
              "CON Open File Error!\n\rNUL.TXT Open File Error!\n\rCOM1 Open File Error!\n\r"
              "LPT9.DOC Open File Error!\n\rAUX.X Open File Error!\n\rCOM10\n\rCONS.TXT\n\r"
              "VOL.EXE Open File Error!\n\rPRN\\A.TXT Open File Error!\n\r");
    EXPECT_EQ(treeFiles(work, false), (std::map<std::string, std::string>{
                                          {"COM10", "ten"}, {"CONS.TXT", "cons"}, {"stderr", outcome.err},
                                          {"stdout", outcome.out}, {"vol.exe", std::string(volume.begin(), volume.end())}}));
}

// sfx build --target windows-x86_64 puts the Windows stub first, the volume's own name
// in its field, and the volume extracts the tree under Wine.
TEST_F(WindowsStubTest, TheTargetChoosesTheWindowsStub) {
    SFX_NEEDS_WINE();
    fs::path volume = scratch_.path() / "SAMPLE.EXE", tree = fs::path(SFX_SOURCE_DIR) / "samples" / "tree";
    Outcome built = runProcess({SFX_TOOL_PATH, "build", "-q", "--target", "windows-x86_64", "-o", volume.string(),
                                tree.string()},
                               scratch_.path(), scratch_.path());
    ASSERT_EQ(built.exitCode, 0) << built.err;
    Bytes stub = readBytes(windowsStubPath()), bytes = readBytes(volume);
    ASSERT_GT(bytes.size(), stub.size());
    std::optional<std::size_t> marker = volume::findSelfNameMarker(stub);
    ASSERT_TRUE(marker.has_value());
    std::size_t field = *marker + volume::SELF_NAME_MARKER_SIZE;
    EXPECT_TRUE(std::equal(stub.begin(), stub.begin() + field, bytes.begin()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + field)), "SAMPLE.EXE");
    EXPECT_EQ(stub[0], 'M');
    EXPECT_EQ(stub[1], 'Z');

    fs::path out = scratch_.path() / "out";
    fs::create_directories(out);
    Outcome ran = runUnderWine(volume, {}, out, scratch_.path());
    EXPECT_EQ(ran.exitCode, 7) << ran.out;
    EXPECT_EQ(treeFiles(out, false), treeFiles(tree, true));
}

}  // namespace
}  // namespace sfx::testing
