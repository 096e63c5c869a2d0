#include "platform/posix_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/dos_upper.h"
#include "support/scratch_directory.h"

namespace fs = std::filesystem;
using sfx::platform::Handle;
using sfx::platform::PosixHost;

namespace {

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool writeString(PosixHost& host, Handle h, const std::string& text) {
    return host.write(h, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The DOS form of a host path, as the stub would hand it after upper-casing.
std::string dosForm(const fs::path& path) {
    std::string text = "C:" + sfx::common::dosUpper(path.string());
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

// Each test runs in a fresh directory of its own, which is also the current one.
class PosixHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = scratchDirectory_.path();
        ASSERT_FALSE(root_.empty());
        previous_ = fs::current_path();
        fs::current_path(root_);
        previousMask_ = umask(022);
    }
    void TearDown() override {
        umask(previousMask_);
        fs::current_path(previous_);
    }
    sfx::testing::ScratchDirectory scratchDirectory_{"posix"};
    fs::path root_;
    fs::path previous_;
    mode_t previousMask_ = 0;
    PosixHost host_{std::vector<std::string>{}, "VOL.EXE"};
};

std::string tailText(PosixHost& host) {
    auto tail = host.commandTail();
    return std::string(tail.begin() + 1, tail.end());
}

TEST(PosixHostStart, CommandTailJoinsArgumentsAndIsNeverCut) {
    struct Case {
        std::vector<std::string> arguments;
        std::string text;
    };
    const std::string longArgument(300, 'A');
    const Case cases[] = {
        {{}, "\r"},
        {{"C:\\OUT"}, "C:\\OUT\r"},
        {{"out", "*.TXT", "-r"}, "out *.TXT -r\r"},
        {{"", "x"}, " x\r"},
        {{"dest", longArgument, "LAST.TXT"}, "dest " + longArgument + " LAST.TXT\r"},
    };
    for (const Case& c : cases) {
        PosixHost host(c.arguments, "/v");
        EXPECT_EQ(tailText(host), c.text);
        EXPECT_EQ(host.commandTail()[0], std::min<std::size_t>(c.text.size() - 1, 0xFF));
    }

    // The stub's own form takes everything behind the program's name.
    char program[] = "sfxstub", a[] = "OUT", b[] = "*.C";
    char* argv[] = {program, a, b, nullptr};
    PosixHost host(3, argv);
    EXPECT_EQ(tailText(host), "OUT *.C\r");
}

std::vector<std::uint8_t> dosEnvironment(const std::string& path) {
    std::string block("\0\1\0", 3);
    block += path;
    block += '\0';
    return std::vector<std::uint8_t>(block.begin(), block.end());
}

TEST(PosixHostStart, EnvironmentBlockCarriesTheProgramsFullPath) {
    char program[] = "sfxstub";
    char* argv[] = {program, nullptr};
    PosixHost stub(1, argv);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    auto block = stub.environmentBlock();
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.end()), dosEnvironment(self));
    EXPECT_GE(stub.dosMajorVersion(), 3);

    PosixHost absolute({}, "/data/VOL.EXE");
    block = absolute.environmentBlock();
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.end()), dosEnvironment("/data/VOL.EXE"));

    PosixHost relative({}, "sub/VOL.EXE");
    block = relative.environmentBlock();
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.end()),
              dosEnvironment(fs::current_path().string() + "/sub/VOL.EXE"));

    // A path that cannot be told sends the stub to its fallback name.
    PosixHost unknown({}, "");
    EXPECT_LT(unknown.dosMajorVersion(), 3);
}

TEST_F(PosixHostTest, DosPathsFindExistingComponentsCaseInsensitively) {
    fs::create_directories("Out/Sub");
    writeText("Out/Sub/readme.txt", "hello");
    const std::string paths[] = {
        "OUT\\SUB\\README.TXT",
        "Out/Sub\\readme.txt",
        "C:OUT\\SUB\\README.TXT",
        "x:OUT\\\\SUB\\README.TXT",
        dosForm(root_ / "Out" / "Sub" / "readme.txt"),
    };
    for (const std::string& path : paths) {
        std::optional<Handle> h = host_.open(path.c_str());
        ASSERT_TRUE(h) << path;
        std::uint8_t bytes[5];
        EXPECT_TRUE(host_.read(*h, bytes, 5)) << path;
        EXPECT_EQ(std::string(bytes, bytes + 5), "hello");
        host_.close(*h);
    }
    EXPECT_FALSE(host_.open("OUT\\SUB\\MISSING.TXT"));
    EXPECT_FALSE(host_.open(""));

    // The existing file is overwritten under its own name, no second one is made (by
    // a host that has not opened it: it would take the file for its volume).
    PosixHost writer({}, "VOL.EXE");
    std::optional<Handle> h = writer.create("OUT\\SUB\\README.TXT", 4);
    ASSERT_TRUE(h);
    EXPECT_TRUE(writeString(writer, *h, "new"));
    writer.close(*h);
    EXPECT_EQ(readText("Out/Sub/readme.txt"), "new");
    EXPECT_FALSE(fs::exists("Out/Sub/README.TXT"));

    // An entry made by someone else after the directory was looked through is found.
    h = host_.create("OUT\\SUB\\FIRST.TXT", 4);
    ASSERT_TRUE(h);
    host_.close(*h);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the clock's tick
    writeText("Out/Sub/late.txt", "late");
    h = host_.open("OUT\\SUB\\LATE.TXT");
    ASSERT_TRUE(h);
    host_.close(*h);

    // Existing directories are used as they are.
    host_.makeDirectory("OUT", 0);
    host_.makeDirectory("OUT\\SUB", 0);
    EXPECT_FALSE(fs::exists("OUT"));
    EXPECT_FALSE(fs::exists("Out/SUB"));
}

TEST_F(PosixHostTest, NewComponentsAreCreatedAsGiven) {
    host_.makeDirectory("", 0);  // the text before a leading backslash
    host_.makeDirectory("C:", 0);
    host_.makeDirectory("NEW", 0);
    host_.makeDirectory("C:NEW\\DEEP", 0);
    std::optional<Handle> h = host_.create("NEW\\DEEP\\FILE.TXT", 0);
    ASSERT_TRUE(h);
    EXPECT_TRUE(writeString(host_, *h, "data"));
    host_.close(*h);
    EXPECT_EQ(readText("NEW/DEEP/FILE.TXT"), "data");
    EXPECT_EQ(fs::status("NEW").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status("NEW/DEEP/FILE.TXT").permissions(), fs::perms(0644));

    // A missing parent is not made by the create, and a directory or the current
    // directory cannot be created as a file.
    EXPECT_FALSE(host_.create("NOPE\\FILE.TXT", 0));
    EXPECT_FALSE(host_.create("NEW", 0));
    EXPECT_FALSE(host_.create("C:", 0));
    EXPECT_FALSE(host_.create("", 0));

    // The root form reaches the same file through an absolute path.
    std::string absolute = dosForm(root_) + "\\NEW\\DEEP\\FILE.TXT";
    EXPECT_TRUE(host_.open(absolute.c_str()));
}

TEST_F(PosixHostTest, ShortReadsAndWritesFail) {
    writeText("TEN.BIN", "0123456789");
    std::optional<Handle> h = host_.open("TEN.BIN");
    ASSERT_TRUE(h);
    std::uint8_t buffer[16];
    EXPECT_TRUE(host_.read(*h, buffer, 4));
    EXPECT_FALSE(host_.read(*h, buffer, 7));  // only six are left
    host_.seek(*h, -4, sfx::platform::SeekOrigin::End);
    EXPECT_TRUE(host_.read(*h, buffer, 4));
    EXPECT_EQ(std::string(buffer, buffer + 4), "6789");
    EXPECT_FALSE(host_.read(*h, buffer, 1));  // at the end
    EXPECT_TRUE(host_.read(*h, buffer, 0));
    EXPECT_FALSE(host_.write(*h, buffer, 1));  // opened for reading only

    // Partial progress is retried until the count is complete.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        EXPECT_EQ(::write(fds[1], "abc", 3), 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(::write(fds[1], "de", 2), 2);
    });
    EXPECT_TRUE(host_.read(fds[0], buffer, 5));
    EXPECT_EQ(std::string(buffer, buffer + 5), "abcde");
    writer.join();
    ::close(fds[1]);
    EXPECT_FALSE(host_.read(fds[0], buffer, 1));
    ::close(fds[0]);
}

TEST_F(PosixHostTest, ALinkAtTheFilesNameIsReplaced) {
    fs::create_directory("OUT");
    writeText("target.txt", "keep");
    fs::create_symlink("../target.txt", "OUT/A.TXT");
    fs::create_symlink("../target.txt", "OUT/b.txt");  // found case-insensitively
    for (const char* path : {"OUT\\A.TXT", "OUT\\B.TXT"}) {
        std::optional<Handle> h = host_.create(path, 4);
        ASSERT_TRUE(h) << path;
        EXPECT_TRUE(writeString(host_, *h, "new"));
        host_.close(*h);
    }
    EXPECT_EQ(readText("target.txt"), "keep");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("OUT/A.TXT")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("OUT/b.txt")));
    EXPECT_EQ(readText("OUT/A.TXT"), "new");
}

TEST_F(PosixHostTest, LinksBelowTheDestinationAreNotFollowed) {
    fs::create_directories("OUT");
    fs::create_directories("elsewhere");
    fs::create_directory_symlink("../elsewhere", "OUT/SUB");
    // "OUT\" is the destination prefix: the group's SUB behind it is a link.
    EXPECT_FALSE(host_.create("OUT\\SUB\\B.TXT", 4));
    host_.makeDirectory("OUT\\SUB\\DEEP", 4);
    host_.makeDirectory("OUT\\SUB", 4);
    EXPECT_TRUE(fs::is_empty("elsewhere"));
    EXPECT_TRUE(fs::is_symlink("OUT/SUB"));

    // Inside the prefix the same link is the user's own choice and is followed.
    std::optional<Handle> h = host_.create("OUT\\SUB\\B.TXT", 8);
    ASSERT_TRUE(h);
    host_.close(*h);
    EXPECT_TRUE(fs::exists("elsewhere/B.TXT"));
}

TEST_F(PosixHostTest, TheDestinationItselfMayBeALink) {
    fs::create_directories("real");
    fs::create_directory_symlink("real", "DEST");
    std::string prefix = dosForm(root_) + "\\DEST\\";
    std::string group = prefix + "GRP";
    host_.makeDirectory(group.c_str(), prefix.size());
    std::string file = group + "\\C.TXT";
    std::optional<Handle> h = host_.create(file.c_str(), prefix.size());
    ASSERT_TRUE(h);
    host_.close(*h);
    EXPECT_TRUE(fs::exists("real/GRP/C.TXT"));
}

TEST_F(PosixHostTest, TheVolumeItselfIsNeverCreatedOver) {
    writeText("vol.exe", "volume bytes");
    fs::create_hard_link("vol.exe", "OTHER.EXE");
    fs::create_directory("OUT");
    fs::create_hard_link("vol.exe", "OUT/INNER.EXE");
    std::optional<Handle> volume = host_.open("VOL.EXE");
    ASSERT_TRUE(volume);
    for (const char* path : {"VOL.EXE", "OTHER.EXE", "OUT\\INNER.EXE"})
        EXPECT_FALSE(host_.create(path, 0)) << path;
    EXPECT_EQ(readText("vol.exe"), "volume bytes");

    // A link to the volume at the name is replaced; the volume stays whole.
    fs::create_symlink("vol.exe", "LINK.EXE");
    std::optional<Handle> h = host_.create("LINK.EXE", 0);
    ASSERT_TRUE(h);
    host_.close(*h);
    EXPECT_EQ(readText("vol.exe"), "volume bytes");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("LINK.EXE")));
}

TEST_F(PosixHostTest, ConsoleBytesAreOutBeforeTheFileIsCreated) {
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int capture = ::open("console.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(capture, 0);
    dup2(capture, STDOUT_FILENO);
    ::close(capture);

    const std::string line = "OUT\\A.TXT\n\r";
    {
        PosixHost host({}, "VOL.EXE");
        for (char c : line) host.writeChar(static_cast<std::uint8_t>(c));
        std::optional<Handle> h = host.create("A.TXT", 0);
        std::string before = readText("console.out");
        host.writeChar('Z');
        int code = host.terminate(7);
        dup2(saved, STDOUT_FILENO);
        ::close(saved);
        EXPECT_TRUE(h);
        EXPECT_EQ(before, line);
        EXPECT_EQ(code, 7);
    }
    EXPECT_EQ(readText("console.out"), line + "Z");
}

}  // namespace
