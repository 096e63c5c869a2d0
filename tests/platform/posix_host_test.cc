#include "platform/posix_host.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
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

// A directory of many entries, listed in several reads: each is found by its
// upper-case name, and of two spellings the first, bytewise.
TEST_F(PosixHostTest, EveryEntryOfALargeDirectoryIsFound) {
    fs::create_directory("big");
    constexpr int COUNT = 3000;
    for (int i = 0; i < COUNT; ++i) writeText("big/file" + std::to_string(i) + ".txt", "old");
    writeText("big/Twice.txt", "first");
    writeText("big/twice.txt", "second");
    for (int i = 0; i < COUNT; i += 7) {
        std::string path = "BIG\\FILE" + std::to_string(i) + ".TXT";
        std::optional<Handle> h = host_.create(path.c_str(), 4);
        ASSERT_TRUE(h) << path;
        EXPECT_TRUE(writeString(host_, *h, "new"));
        host_.close(*h);
    }
    std::optional<Handle> h = host_.create("BIG\\TWICE.TXT", 4);
    ASSERT_TRUE(h);
    host_.close(*h);
    EXPECT_EQ(std::distance(fs::directory_iterator("big"), {}), COUNT + 2);
    EXPECT_EQ(readText("big/file0.txt"), "new");
    EXPECT_EQ(readText("big/file2996.txt"), "new");
    EXPECT_EQ(readText("big/file2997.txt"), "old");
    EXPECT_EQ(fs::file_size("big/Twice.txt"), 0u);
    EXPECT_EQ(readText("big/twice.txt"), "second");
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

// DOS makes no directory and creates no file whose own name holds a wildcard or
// another character that no DOS name can hold; a directory that exists is used.
TEST_F(PosixHostTest, NamesThatDosRefusesAreNeitherMadeNorCreated) {
    fs::create_directory("OUT");
    for (char c : std::string("\"*+,;<=>?[]")) {
        std::string name = std::string("A") + c + "B";
        std::string path = "OUT\\" + name;
        host_.makeDirectory(path.c_str(), 4);
        EXPECT_FALSE(host_.create(path.c_str(), 4)) << name;
        EXPECT_FALSE(host_.create((path + ".TXT").c_str(), 4)) << name;
        EXPECT_FALSE(host_.create((path + "\\F.TXT").c_str(), 4)) << name;
    }
    EXPECT_TRUE(fs::is_empty("OUT"));

    // The destination's chain too: neither "*.TXT" nor a root's "?" is made.
    host_.makeDirectory("*.TXT", 0);
    std::string question = dosForm(root_) + "\\?";
    host_.makeDirectory(question.c_str(), 0);
    EXPECT_FALSE(host_.create("*.TXT\\README.TXT", 6));
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), {}), 1);

    // One that is there already, made by someone else, is used as it is.
    fs::create_directory("OUT/A+B");
    host_.makeDirectory("OUT\\A+B\\SUB", 4);
    std::optional<Handle> h = host_.create("OUT\\A+B\\SUB\\F.TXT", 4);
    ASSERT_TRUE(h);
    host_.close(*h);
    EXPECT_TRUE(fs::is_regular_file("OUT/A+B/SUB/F.TXT"));

    // Other characters are the host's to allow, as before.
    h = host_.create("OUT\\A~B!#.TXT", 4);
    ASSERT_TRUE(h);
    host_.close(*h);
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

// Nothing but a regular file of one link is written through: whatever else stands at
// the name is replaced, the open never waits, and no other name's bytes change.
TEST_F(PosixHostTest, OnlyAFileOfOneLinkIsWrittenThrough) {
    fs::create_directory("OUT");
    writeText("outside.txt", "keep");
    struct Case {
        const char* dosPath;
        const char* hostName;
        bool (*place)(const char* hostPath);
    };
    const Case cases[] = {
        // A FIFO with no reader would block a plain open for writing for ever.
        {"OUT\\FIFO.TXT", "OUT/FIFO.TXT", [](const char* p) { return mkfifo(p, 0644) == 0; }},
        {"OUT\\LOWER.TXT", "OUT/lower.txt", [](const char* p) { return mkfifo(p, 0644) == 0; }},
        {"OUT\\HARD.TXT", "OUT/HARD.TXT", [](const char* p) { return link("outside.txt", p) == 0; }},
        {"OUT\\SOCKET.TXT", "OUT/SOCKET.TXT",
         [](const char* p) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", p);
             int s = socket(AF_UNIX, SOCK_STREAM, 0);
             bool bound = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             if (s >= 0) ::close(s);
             return bound;
         }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.place(c.hostName)) << c.hostName;
        std::optional<Handle> h = host_.create(c.dosPath, 4);
        ASSERT_TRUE(h) << c.dosPath;
        EXPECT_TRUE(writeString(host_, *h, "new")) << c.dosPath;
        host_.close(*h);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.hostName))) << c.hostName;
        EXPECT_EQ(fs::hard_link_count(c.hostName), 1u) << c.hostName;
        EXPECT_EQ(readText(c.hostName), "new") << c.hostName;
    }
    EXPECT_EQ(readText("outside.txt"), "keep");
    EXPECT_EQ(fs::hard_link_count("outside.txt"), 1u);

    // A device is replaced too, where this machine lets a test make one.
    if (mknod("OUT/DEVICE.TXT", S_IFCHR | 0666, makedev(1, 3)) == 0) {
        std::optional<Handle> h = host_.create("OUT\\DEVICE.TXT", 4);
        ASSERT_TRUE(h);
        host_.close(*h);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("OUT/DEVICE.TXT")));
    }

    // An ordinary file is truncated in place, as DOS does: the same file, emptied.
    writeText("OUT/PLAIN.TXT", "old contents");
    struct stat before {}, after {};
    ASSERT_EQ(stat("OUT/PLAIN.TXT", &before), 0);
    std::optional<Handle> h = host_.create("OUT\\PLAIN.TXT", 4);
    ASSERT_TRUE(h);
    host_.close(*h);
    ASSERT_EQ(stat("OUT/PLAIN.TXT", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, 0);

    // A directory at the name is no file to create.
    fs::create_directory("OUT/DIR.TXT");
    EXPECT_FALSE(host_.create("OUT\\DIR.TXT", 4));
    EXPECT_TRUE(fs::is_directory("OUT/DIR.TXT"));
}

// A file-size limit makes the write fail; it does not end the process.
TEST_F(PosixHostTest, AFileSizeLimitFailsTheWrite) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit limit{4096, 4096};
        PosixHost host({}, "VOL.EXE");
        std::optional<Handle> h = host.create("BIG.BIN", 0);
        std::vector<std::uint8_t> bytes(8192, 'x');
        if (!h || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        bool written = host.write(*h, bytes.data(), bytes.size());
        _exit(written ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fs::file_size("BIG.BIN"), 4096u);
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

// The host keeps the directory it walked to for the files that follow, and what it
// listed; neither may outlive a change that another process makes in between.
TEST_F(PosixHostTest, WhatTheHostHoldsFollowsChangesMadeMeanwhile) {
    fs::create_directories("elsewhere");
    host_.makeDirectory("OUT", 3);
    host_.makeDirectory("OUT\\SUB", 4);
    auto createText = [&](const char* path, const char* text) {
        std::optional<Handle> h = host_.create(path, 4);
        if (!h) return false;
        bool written = writeString(host_, *h, text);
        host_.close(*h);
        return written;
    };
    EXPECT_TRUE(createText("OUT\\SUB\\A.TXT", "a"));

    // Moved aside and made again: the new one is used.
    fs::rename("OUT/SUB", "OUT/OLD");
    fs::create_directory("OUT/SUB");
    EXPECT_TRUE(createText("OUT\\SUB\\B.TXT", "b"));
    EXPECT_EQ(readText("OUT/SUB/B.TXT"), "b");

    // Removed: nothing is created, not even in the directory moved aside.
    fs::remove_all("OUT/SUB");
    EXPECT_FALSE(createText("OUT\\SUB\\C.TXT", "c"));

    // Replaced by a link below the destination: not followed.
    fs::create_directory_symlink("../elsewhere", "OUT/SUB");
    EXPECT_FALSE(createText("OUT\\SUB\\D.TXT", "d"));
    EXPECT_TRUE(fs::is_empty("elsewhere"));

    // Made again in another case: found, though OUT was listed before.
    fs::remove("OUT/SUB");
    fs::create_directory("OUT/sub");
    writeText("OUT/sub/Mixed.txt", "old");
    EXPECT_TRUE(createText("OUT\\SUB\\MIXED.TXT", "new"));
    EXPECT_EQ(readText("OUT/sub/Mixed.txt"), "new");
    // A listed name that has gone since: the file is made under the name given.
    fs::remove("OUT/sub/Mixed.txt");
    EXPECT_TRUE(createText("OUT\\SUB\\MIXED.TXT", "again"));
    EXPECT_EQ(readText("OUT/sub/MIXED.TXT"), "again");

    EXPECT_EQ(std::distance(fs::directory_iterator("OUT/OLD"), {}), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator("OUT/sub"), {}), 1);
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
