// The traversal corpus as a table: names that try to leave the destination, and
// things placed in the destination before the run, at a file's name or at a group's
// directory. Each row runs the real stub as a process in a box that holds the volume,
// a sentinel tree and the destination; nothing outside the destination may change,
// byte for byte, and each refused file is reported as a failed create.
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <functional>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_directory.h"
#include "support/volume_fixture.h"
#include "support/qemu_run.h"
#include "support/wine_run.h"

namespace fs = std::filesystem;

namespace sfx::testing {
namespace {

// Short contents as they are, the volume's by size and hash, so a failure reads.
std::string summary(const std::string& bytes) {
    if (bytes.size() <= 64) return bytes;
    return std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
}

// Every entry under `root` but `skip`: its kind and its bytes or link target.
std::map<std::string, std::string> snapshot(const fs::path& root, const fs::path& skip) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        if (path == skip) {
            it.disable_recursion_pending();
            continue;
        }
        std::string key = fs::relative(path, root).string();
        fs::file_status status = fs::symlink_status(path);
        if (fs::is_symlink(status)) entries[key] = "link " + fs::read_symlink(path).string();
        else if (fs::is_regular_file(status)) entries[key] = "file " + summary(readText(path));
        else if (fs::is_directory(status)) entries[key] = "dir";
        else entries[key] = "other";
    }
    return entries;
}

struct RowOutcome {
    int exitCode = -1;
    std::string console;
};

// The volume run in `cwd` with `args`; killed after 20 s, so that an open that blocks
// fails the row instead of hanging the suite.
RowOutcome runVolume(const fs::path& volume, const std::vector<std::string>& args, const fs::path& cwd,
                  const fs::path& consolePath) {
    pid_t pid = fork();
    if (pid == 0) {
        int out = ::open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        dup2(out, STDOUT_FILENO);
        alarm(20);  // pending across exec
        std::vector<char*> argv{const_cast<char*>(volume.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(consolePath)};
}

// What stands in the destination before the run.
enum class Placed { Nothing, SymlinkToSentinel, HardLinkToSentinel, Fifo, Directory, File, DirectoryLink };

struct TraversalCase {
    const char* what;
    const char* group;     // the groupName as stored
    const char* file;      // the fileName as stored
    Placed placed;
    const char* placedAt;  // relative to the destination
    const char* writtenAs; // where the file lands in the destination, or nullptr: refused
    const char* reported;  // its report line, behind the banner
    // What Wine cannot show the Windows stub: why the row is not run under it.
    const char* notUnderWine = nullptr;
    // Where the Windows stub's file lands, where the name differs: an OEM byte is its
    // character on Windows.
    const char* writtenUnderWineAs = nullptr;
};

const std::string LONG_NAME(300, 'L');
const std::string LONG_GROUP = LONG_NAME + "\\";

const TraversalCase CASES[] = {
    {"a parent component", "", "..\\UP.TXT", Placed::Nothing, "", nullptr, "DEST\\..\\UP.TXT Open File Error!"},
    {"a name of dots", "", "..", Placed::Nothing, "", nullptr, "DEST\\.. Open File Error!"},
    {"a name of one dot", "", ".", Placed::Nothing, "", nullptr, "DEST\\. Open File Error!"},
    {"a group of one dot", ".\\", "A.TXT", Placed::Nothing, "", nullptr, "DEST\\.\\A.TXT Open File Error!"},
    {"a parent group", "..\\..\\", "A.TXT", Placed::Nothing, "", nullptr, "DEST\\..\\..\\A.TXT Open File Error!"},
    {"a leading backslash", "", "\\ROOT.TXT", Placed::Nothing, "", nullptr, "DEST\\\\ROOT.TXT Open File Error!"},
    {"an absolute group", "\\TMP\\", "A.TXT", Placed::Nothing, "", nullptr, "DEST\\\\TMP\\A.TXT Open File Error!"},
    {"a drive", "", "C:\\A.TXT", Placed::Nothing, "", nullptr, "DEST\\C:\\A.TXT Open File Error!"},
    {"a drive in the group", "C:\\", "A.TXT", Placed::Nothing, "", nullptr, "DEST\\C:\\A.TXT Open File Error!"},
    {"a colon", "", "A:B.TXT", Placed::Nothing, "", nullptr, "DEST\\A:B.TXT Open File Error!"},
    {"a slash", "", "../UP.TXT", Placed::Nothing, "", nullptr, "DEST\\../UP.TXT Open File Error!"},
    {"a slash in the group", "A/../../", "B.TXT", Placed::Nothing, "", nullptr, "DEST\\A/../../B.TXT Open File Error!"},
    {"a vertical bar, upper-cased to a backslash", "", "..|UP.TXT", Placed::Nothing, "", nullptr,
     "DEST\\..\\UP.TXT Open File Error!"},
    {"vertical bars in the group", "SUB|..|..|", "A.TXT", Placed::Nothing, "", nullptr,
     "DEST\\SUB\\..\\..\\A.TXT Open File Error!"},
    {"an empty component", "A\\\\", "B.TXT", Placed::Nothing, "", nullptr, "DEST\\A\\\\B.TXT Open File Error!"},
    // Names are cut at a byte of 0x20 or less, as the upper-casing copy does.
    {"a byte below 0x20", "", "A\x01..\\UP", Placed::Nothing, "", "A", "DEST\\A"},
    {"a byte below 0x20 in the group", "SUB\x1F\\..\\", "B.TXT", Placed::Nothing, "", "SUBB.TXT", "DEST\\SUBB.TXT"},
    {"a byte 0xFF, upper-cased to 0xDF", "", "\xFF.TXT", Placed::Nothing, "", "\xDF.TXT", "DEST\\\xDF.TXT", nullptr,
     "\u2580.TXT"},
    {"a 300-character name", "", LONG_NAME.c_str(), Placed::Nothing, "", nullptr, nullptr},
    {"a 300-character group", LONG_GROUP.c_str(), "A.TXT", Placed::Nothing, "", nullptr, nullptr},
    // Things in the destination before the run.
    {"a symbolic link at the name", "", "LINK.TXT", Placed::SymlinkToSentinel, "LINK.TXT", "LINK.TXT", "DEST\\LINK.TXT",
     "Wine shows a symbolic link to a file as the file, not as a reparse point"},
    {"a symbolic link at the group", "SUB\\", "A.TXT", Placed::DirectoryLink, "SUB", nullptr,
     "DEST\\SUB\\A.TXT Open File Error!"},
    {"a symbolic link deeper in the group", "A\\B\\", "C.TXT", Placed::DirectoryLink, "A/B", nullptr,
     "DEST\\A\\B\\C.TXT Open File Error!"},
    {"a hard link at the name", "", "HARD.TXT", Placed::HardLinkToSentinel, "HARD.TXT", "HARD.TXT", "DEST\\HARD.TXT"},
    {"a FIFO at the name", "", "FIFO.TXT", Placed::Fifo, "FIFO.TXT", "FIFO.TXT", "DEST\\FIFO.TXT",
     "Windows has no FIFOs; Wine refuses to open one"},
    {"a directory at the name", "", "DIR.TXT", Placed::Directory, "DIR.TXT", nullptr, "DEST\\DIR.TXT Open File Error!"},
    {"a file where the group's directory goes", "SUB\\", "A.TXT", Placed::File, "SUB", nullptr,
     "DEST\\SUB\\A.TXT Open File Error!"},
};

class TraversalTable : public ::testing::TestWithParam<TraversalCase> {};

// Which stub runs the row: the host's, the Windows stub under Wine or the aarch64 stub
// under qemu; each must give what the host stub gives.
enum class RunBy { Host, Wine, Qemu };

void checkRow(const TraversalCase& c, RunBy runBy) {
    const bool underWine = runBy == RunBy::Wine;
    ScratchDirectory scratch("traversal");
    ASSERT_FALSE(scratch.path().empty());
    const fs::path box = scratch.path() / "box", dest = box / "DEST", sentinel = box / "sentinel";
    fs::create_directories(dest);
    fs::create_directories(sentinel / "deep");
    std::ofstream(sentinel / "a.txt") << "sentinel a";
    std::ofstream(sentinel / "deep" / "b.txt") << "sentinel b";
    std::ofstream(box / "UP.TXT") << "beside the destination";

    const fs::path at = dest / c.placedAt;
    if (c.placed != Placed::Nothing) fs::create_directories(at.parent_path());
    switch (c.placed) {
        case Placed::Nothing: break;
        case Placed::SymlinkToSentinel: fs::create_symlink(sentinel / "a.txt", at); break;
        case Placed::HardLinkToSentinel: fs::create_hard_link(sentinel / "a.txt", at); break;
        case Placed::Fifo: ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); break;
        case Placed::Directory: fs::create_directory(at); break;
        case Placed::File: std::ofstream(at) << "a file, not a directory"; break;
        case Placed::DirectoryLink: fs::create_directory_symlink(sentinel, at); break;
    }

    // The hostile record, then a good one: the run goes on behind a refused file.
    const Bytes stub = [runBy] {
        std::ifstream in(runBy == RunBy::Wine   ? windowsStubPath()
                         : runBy == RunBy::Qemu ? aarch64StubPath()
                                                : fs::path(SFX_STUB_PATH),
                         std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_FALSE(stub.empty());
    std::vector<FixtureGroup> groups = {{c.group, {{c.file, storedMember("from the volume")}}}};
    if (std::string(c.group).empty()) groups[0].files.push_back({"OK.TXT", storedMember("ok")});
    else groups.push_back({"", {{"OK.TXT", storedMember("ok")}}});
    const BuiltVolume built = buildVolume(stub, groups);
    const fs::path volume = box / "VOL.EXE";
    std::ofstream(volume, std::ios::binary).write(reinterpret_cast<const char*>(built.bytes.data()),
                                                  static_cast<std::streamsize>(built.bytes.size()));
    fs::permissions(volume, fs::perms(0755));

    const std::map<std::string, std::string> before = snapshot(box, dest);
    const std::map<std::string, std::string> placedBefore = snapshot(dest, {});
    RowOutcome outcome;
    if (underWine) {
        Outcome ran = runUnderWine(volume, {"DEST"}, box, scratch.path());
        outcome = {ran.exitCode, ran.out};
    } else if (runBy == RunBy::Qemu) {
        Outcome ran = runProcess(aarch64Command(volume, {"DEST"}), box, scratch.path());
        outcome = {ran.exitCode, ran.out};
    } else {
        outcome = runVolume(volume, {"DEST"}, box, scratch.path() / "console");
    }
    const char* writtenAs = underWine && c.writtenUnderWineAs != nullptr ? c.writtenUnderWineAs : c.writtenAs;

    EXPECT_EQ(snapshot(box, dest), before) << "something outside the destination changed";
    const bool refused = c.writtenAs == nullptr;
    EXPECT_EQ(outcome.exitCode, refused ? 1 : 2);
    if (c.reported != nullptr) {
        EXPECT_NE(outcome.console.find(std::string(c.reported) + "\n\r"), std::string::npos) << outcome.console;
    }
    if (refused) {
        EXPECT_NE(outcome.console.find(" Open File Error!\n\r"), std::string::npos) << outcome.console;
        // What stood in the destination stands as it was; only OK.TXT is new.
        std::map<std::string, std::string> placedAfter = snapshot(dest, {});
        placedAfter.erase("OK.TXT");
        EXPECT_EQ(placedAfter, placedBefore);
    } else {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest / writtenAs))) << writtenAs;
        EXPECT_EQ(readText(dest / writtenAs), "from the volume");
    }
    EXPECT_EQ(readText(dest / "OK.TXT"), "ok");
}

TEST_P(TraversalTable, NothingOutsideTheDestinationChangesAndRefusalsAreReported) { checkRow(GetParam(), RunBy::Host); }

// Every row the Windows stub can be shown under Wine, in one prefix.
TEST(TraversalUnderWine, TheWindowsStubGivesWhatTheHostStubGives) {
    SFX_NEEDS_WINE();
    for (const TraversalCase& c : CASES) {
        SCOPED_TRACE(c.what);
        if (c.notUnderWine == nullptr) checkRow(c, RunBy::Wine);
    }
}

// Every row, the aarch64 stub under qemu.
TEST(TraversalUnderQemu, TheAarch64StubGivesWhatTheHostStubGives) {
    SFX_NEEDS_AARCH64();
    for (const TraversalCase& c : CASES) {
        SCOPED_TRACE(c.what);
        checkRow(c, RunBy::Qemu);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, TraversalTable, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<TraversalCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A record named like the volume, extracted beside it: refused, the volume whole.
TEST(Traversal, ARecordNamedLikeTheVolumeLeavesItWhole) {
    ScratchDirectory scratch("traversal");
    ASSERT_FALSE(scratch.path().empty());
    std::ifstream in(SFX_STUB_PATH, std::ios::binary);
    const BuiltVolume built = buildVolume(Bytes(std::istreambuf_iterator<char>(in), {}),
                                          {{"", {{"VOL.EXE", storedMember("over the volume")}, {"OK.TXT", storedMember("ok")}}}});
    const fs::path volume = scratch.path() / "vol.exe";
    std::ofstream(volume, std::ios::binary).write(reinterpret_cast<const char*>(built.bytes.data()),
                                                  static_cast<std::streamsize>(built.bytes.size()));
    fs::permissions(volume, fs::perms(0755));
    const RowOutcome outcome = runVolume(volume, {}, scratch.path(), scratch.path() / "console");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.console.find("VOL.EXE Open File Error!\n\r"), std::string::npos) << outcome.console;
    EXPECT_TRUE(readText(volume) == std::string(built.bytes.begin(), built.bytes.end()));
}

}  // namespace
}  // namespace sfx::testing
