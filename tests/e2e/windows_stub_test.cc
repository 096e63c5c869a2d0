// The Windows stub under Wine against the host stub over the stubs' table
// (stub_table.h); then what only Windows asks: a destination beyond ASCII, the names
// it reserves for its devices, the program's own name quoted on its command line, and
// the target that sfx build writes.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process_run.h"
#include "support/scratch_directory.h"
#include "support/shared_files.h"
#include "support/volume_fixture.h"
#include "support/wine_run.h"
#include "stub_table.h"
#include "volume/self_name_field.h"

namespace fs = std::filesystem;

namespace sfx::testing {
namespace {

// What Wine cannot show the Windows stub, by row of the table: why the row is not run.
const std::map<std::string, std::string> NOT_UNDER_WINE = {
    {"LinksFifoAndAFileInTheWay",
     "Wine shows a symbolic link to a file as the file, not as a reparse point, and Windows has no FIFOs"},
};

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

// The stubs' table, every row that Wine can show, in one prefix.
TEST_F(WindowsStubTest, TheTableGivesWhatTheHostStubGives) {
    SFX_NEEDS_WINE();
    const Bytes hostStub = readBytes(SFX_STUB_PATH), windowsStub = readBytes(windowsStubPath());
    ASSERT_FALSE(windowsStub.empty());
    for (const StubCase& c : stubCases()) {
        SCOPED_TRACE(c.name);
        if (NOT_UNDER_WINE.count(c.name) || (c.needsShared != nullptr && missingShared(c.needsShared))) continue;
        const StubRun host = runIn(scratch_.path() / c.name / "host", c.volume(hostStub), c);
        const StubRun windows = runIn(scratch_.path() / c.name / "windows", c.volume(windowsStub), c, wineCommand);
        EXPECT_EQ(host.outcome.exitCode, c.exitCode) << host.outcome.out;
        EXPECT_EQ(windows.outcome.exitCode, host.outcome.exitCode) << windows.outcome.err;
        EXPECT_EQ(windows.outcome.out, host.outcome.out);
        EXPECT_EQ(windows.tree, host.tree);
        EXPECT_TRUE(windows.volumeWhole);
    }
}

// A destination typed with a letter beyond ASCII finds the directory that holds it
// in lower case, as on the host: Windows' own case rules do not know the stub's
// upper-casing of such a byte, so the directory is read for it. (The console shows
// the destination as each host's bytes upper-cased: UTF-8 on the host, the OEM code
// page on Windows.)
TEST_F(WindowsStubTest, ADestinationBeyondAsciiFindsItsDirectory) {
    SFX_NEEDS_WINE();
    const Bytes hostStub = readBytes(SFX_STUB_PATH), windowsStub = readBytes(windowsStubPath());
    const std::vector<FixtureGroup> groups = {{"", {{"A.TXT", storedMember("a")}}},
                                              {"SUB\\", {{"B.TXT", storedMember("b")}}}};
    const std::string typed = "caf\u00e9";
    for (const char* run : {"host", "windows"}) {
        fs::create_directories(here(run) / typed);
        std::ofstream(here(run) / typed / "other.txt") << "other";
    }
    Outcome host = runVolume("host", hostStub, groups, "VOLUME.EXE", {typed}, false);
    Outcome windows = runVolume("windows", windowsStub, groups, "VOLUME.EXE", {typed}, true);
    EXPECT_EQ(host.exitCode, 2);
    EXPECT_EQ(windows.exitCode, 2);
    EXPECT_EQ(treeFiles(here("windows"), false), treeFiles(here("host"), false));
    EXPECT_EQ(treeFiles(here("windows"), false),
              (std::map<std::string, std::string>{{typed + "/A.TXT", "a"}, {typed + "/SUB/B.TXT", "b"},
                                                  {typed + "/other.txt", "other"}}));
}

// A volume in a folder whose name the OEM code page cannot spell is opened by its
// short path, run from elsewhere by its full path.
TEST_F(WindowsStubTest, AVolumeBeyondTheOemCodePageIsFoundByItsShortName) {
    SFX_NEEDS_WINE();
    const fs::path folder = scratch_.path() / "\u65e5\u672c", elsewhere = scratch_.path() / "elsewhere";
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    writeBytes(folder / "VOL.EXE", buildVolume(readBytes(windowsStubPath()), {{"", {{"A.TXT", storedMember("a")}}}}).bytes,
               fs::perms(0755));
    Outcome outcome = runUnderWine(folder / "VOL.EXE", {}, elsewhere, scratch_.path());
    EXPECT_EQ(outcome.exitCode, 1) << outcome.out;
    EXPECT_EQ(treeFiles(elsewhere, false), (std::map<std::string, std::string>{{"A.TXT", "a"}}));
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
    // The stub finds itself by its own path, so any name goes; a long one puts an 8.3
    // name made from it in the field.
    const std::pair<std::string, std::string> names[] = {{"SAMPLE.EXE", "SAMPLE.EXE"},
                                                         {"my-long-archive-name.exe", "MY-LONG-.EXE"}};
    for (const auto& [name, field] : names) {
        SCOPED_TRACE(name);
        fs::path volume = scratch_.path() / name, tree = fs::path(SFX_SOURCE_DIR) / "samples" / "tree";
        Outcome built = runProcess({SFX_TOOL_PATH, "build", "-q", "--target", "windows-x86_64", "-o",
                                    volume.string(), tree.string()},
                                   scratch_.path(), scratch_.path());
        ASSERT_EQ(built.exitCode, 0) << built.err;
        Bytes stub = readBytes(windowsStubPath()), bytes = readBytes(volume);
        ASSERT_GT(bytes.size(), stub.size());
        std::optional<std::size_t> marker = volume::findSelfNameMarker(stub);
        ASSERT_TRUE(marker.has_value());
        std::size_t at = *marker + volume::SELF_NAME_MARKER_SIZE;
        EXPECT_TRUE(std::equal(stub.begin(), stub.begin() + at, bytes.begin()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + at)), field);
        EXPECT_EQ(stub[0], 'M');
        EXPECT_EQ(stub[1], 'Z');

        fs::path out = scratch_.path() / ("out-" + name);
        fs::create_directories(out);
        Outcome ran = runUnderWine(volume, {}, out, scratch_.path());
        EXPECT_EQ(ran.exitCode, 7) << ran.out;
        EXPECT_EQ(treeFiles(out, false), treeFiles(tree, true));
    }
}

}  // namespace
}  // namespace sfx::testing
