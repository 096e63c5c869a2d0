/*
 * Checks how the builder's files behave on a real file system: output that replaces a volume only
 * on commit, and sources accepted only if they still match the plan. An OutputFile goes through
 * create, writeAt and commit, and the tests look at the directory between and after these steps to
 * see which names exist. Source reads are compared with the outcome expected for a given size.
 * Some tests change the umask, a resource limit or a signal's handling, which belong to the whole
 * process and are put back for the tests that follow.
 */
#include "platform/builder_files.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temporary_names.h"
#include "platform/program_path.h"
#include "support/scratch_directory.h"

namespace fs = std::filesystem;
using sfx::platform::OutputFile;
using sfx::platform::SourceRead;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Directory iteration has no fixed order, so the names are sorted to be compared as a list.
// Subdirectories are not entered.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class BuilderFilesTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, where an empty root would turn the
    // paths into ones relative to the working directory.
    void SetUp() override { ASSERT_FALSE(root_.empty()); }

    sfx::testing::ScratchDirectory scratchDirectory_{"builder-files"};
    // Bound to the scratch directory's own path, so it must stay declared after that member, which
    // is initialized first.
    const fs::path& root_ = scratchDirectory_.path();
};

// Until the commit the volume of that name stays as it was; the new one is written
// beside it, in any order, and takes its name whole.
TEST_F(BuilderFilesTest, AnOutputFileTakesItsNameOnlyWhenWhole) {
    const fs::path volume = root_ / "VOL.EXE";
    writeText(volume, "old");
    OutputFile file;
    ASSERT_TRUE(file.create(volume)) << file.reason();
    // The old volume and the temporary. The check on the first entry counts on the temporary's
    // name sorting before VOL.EXE.
    std::vector<std::string> during = entries(root_);
    ASSERT_EQ(during.size(), 2u);
    // Under the prefix that marks what sfx writes on its way, which no build packs.
    EXPECT_TRUE(sfx::common::isTemporaryName(during[0])) << during[0];
    // The tail goes in first, at offset 6, which is the length of "hello "; the second write fills
    // the gap before it.
    EXPECT_TRUE(file.writeAt(bytesOf("world"), 6));
    EXPECT_TRUE(file.writeAt(bytesOf("hello "), 0));
    // The mask is set around this one call, as the mode is worked out here: 0777 without 027 is
    // 0750.
    mode_t mask = umask(027);
    EXPECT_TRUE(file.makeExecutable());
    umask(mask);
    EXPECT_EQ(readText(volume), "old");

    ASSERT_TRUE(file.commit()) << file.reason();
    EXPECT_EQ(readText(volume), "hello world");
    EXPECT_EQ(fs::status(volume).permissions(), fs::perms(0750));
    EXPECT_EQ(entries(root_), std::vector<std::string>{"VOL.EXE"});
}

TEST_F(BuilderFilesTest, AnOutputFileNotCommittedLeavesNothing) {
    const fs::path volume = root_ / "VOL.EXE";
    writeText(volume, "old");
    {
        // The inner scope destroys the file uncommitted before the directory is looked at.
        OutputFile file;
        ASSERT_TRUE(file.create(volume));
        EXPECT_TRUE(file.writeAt(bytesOf("half"), 0));
    }
    EXPECT_EQ(entries(root_), std::vector<std::string>{"VOL.EXE"});
    EXPECT_EQ(readText(volume), "old");

    // The parent directory does not exist, so create must fail with a reason and must not make the
    // directory.
    OutputFile nowhere;
    EXPECT_FALSE(nowhere.create(root_ / "missing" / "VOL.EXE"));
    EXPECT_FALSE(nowhere.reason().empty());
    EXPECT_EQ(entries(root_), std::vector<std::string>{"VOL.EXE"});
}

// A file-size limit cuts the write part way: a failure with the host's reason, never
// a success with the volume cut short.
TEST_F(BuilderFilesTest, AWriteCutShortByTheHostFails) {
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that can be reported.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    // Only the soft limit drops, so the process may raise it again afterwards. Of the 4096 bytes
    // written below, 1000 fit.
    limited.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // These outlive the file, so the expectations can wait until the limit and the signal handler
    // are back.
    bool written;
    std::string reason;
    {
        OutputFile file;
        ASSERT_TRUE(file.create(root_ / "VOL.EXE"));
        written = file.writeAt(Bytes(4096, 0x5A), 0);
        reason = file.reason();
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written);
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(BuilderFilesTest, ASourceIsReadOnlyAsPlanned) {
    writeText(root_ / "a.txt", "abc");
    // The link leads to a file of just the planned three bytes, so following it would give Read
    // and fail its case.
    fs::create_symlink("a.txt", root_ / "link.txt");
    fs::create_directory(root_ / "dir");
    struct Case {
        const char* name;
        std::uint64_t size;
        SourceRead outcome;
    };
    const Case CASES[] = {
        {"a.txt", 3, SourceRead::Read},
        {"a.txt", 4, SourceRead::Changed},  // longer or shorter than planned
        {"a.txt", 2, SourceRead::Changed},
        {"dir", 0, SourceRead::Changed},    // no longer a regular file
        {"link.txt", 3, SourceRead::OpenFailed},  // a link is not followed
        {"gone.txt", 3, SourceRead::OpenFailed},
    };
    for (const Case& c : CASES) {
        Bytes bytes;
        std::string reason;
        EXPECT_EQ(sfx::platform::readSourceFile(root_ / c.name, c.size, bytes, reason), c.outcome) << c.name;
        // The bytes are compared only after a successful read; the other outcomes promise nothing
        // about them here.
        if (c.outcome == SourceRead::Read) {
            EXPECT_EQ(bytes, bytesOf("abc"));
        }
        if (c.outcome == SourceRead::OpenFailed) {
            EXPECT_FALSE(reason.empty()) << c.name;
        }
    }
}

// Rewritten in place while it is read, the file keeps its size: its times tell.
TEST_F(BuilderFilesTest, ASourceRewrittenInPlaceWhileReadIsChanged) {
    const fs::path path = root_ / "busy.dat";
    // 64 MiB keeps the read busy long enough for the writer's changes to fall within it.
    const std::size_t size = 64u << 20;
    writeText(path, std::string(size, 'a'));
    std::atomic<bool> reading{true};
    std::thread writer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        // The offset wraps at the size and one byte is written at a time, so the file never grows
        // and its length gives nothing away.
        for (std::size_t at = 0; reading; at = (at + 4099) % size) {
            if (pwrite(fd, "b", 1, static_cast<off_t>(at)) != 1) break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ::close(fd);
    });
    Bytes bytes;
    std::string reason;
    const SourceRead read = sfx::platform::readSourceFile(path, size, bytes, reason);
    // Cleared before the join, since the writer loops until it sees this; the flag is atomic
    // because both threads use it.
    reading = false;
    writer.join();
    EXPECT_EQ(read, SourceRead::Changed);
}

TEST(ProgramPath, NamesTheRunningProgram) {
    fs::path self = sfx::platform::programPath();
    EXPECT_TRUE(self.is_absolute()) << self;
    // The name of the test binary itself, so renaming that target means changing this line too.
    EXPECT_EQ(self.filename(), "test_platform");
    EXPECT_TRUE(fs::is_regular_file(self));
}

}  // namespace
