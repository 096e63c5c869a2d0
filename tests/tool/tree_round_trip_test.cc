// A modern tree through sfx build and sfx extract: long names, modes, mtimes to the
// nanosecond, symbolic and hard links and empty directories come back as they went in;
// names and links from the block are refused as the stub refuses names; a damaged
// block or member is an error, and the volume's files still come out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "tool/tool_test.h"
#include "volume/extension_layout.h"

namespace sfx::testing {
namespace {

namespace fs = std::filesystem;

// What `find -printf '%P %y %m %T@ %l'` and `diff -r` compare, one line an entry:
// path, type, mode, mtime in nanoseconds, link target or bytes.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    // Keyed by relative path, so two trees compare equal whatever order their directories are read
    // in.
    std::map<std::string, std::string> tree;
    auto describe = [&](const fs::path& path, const std::string& relative) {
        // lstat describes a link itself, not what it points to. An entry that cannot be read is
        // left out and shows up as a missing key in the comparison.
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return;
        std::string line = S_ISDIR(st.st_mode) ? "d" : S_ISLNK(st.st_mode) ? "l" : "f";
        char mode[16];
        // The mask keeps setuid, setgid and sticky along with the permission bits. A file's line
        // reads "f 644 1500000002.123456789 " and then its bytes; the nanoseconds are a plain
        // number without padding, so 5 ns gives ".5", which is enough for comparing.
        std::snprintf(mode, sizeof mode, " %o ", unsigned(st.st_mode & 07777));
        line += mode + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISLNK(st.st_mode)) line += " -> " + fs::read_symlink(path).string();
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            line += " " + std::string(std::istreambuf_iterator<char>(in), {});
        }
        tree[relative] = line;
    };
    // The root goes in under the empty key, so its own mode and mtime are compared too. The
    // iterator below does not follow links to directories, so data-link is one entry and its
    // target is not walked twice.
    describe(root, "");
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        describe(it->path(), it->path().lexically_relative(root).string());
    return tree;
}

// Bytes that do not pack: each file a member of its own size.
std::string noise(std::size_t size) {
    std::string bytes(size, 0);
    // Seeded with the size, so files of 3000 and 3001 bytes differ in content, while the same size
    // gives the same bytes on every run. The arithmetic wraps at 32 bits, and the top byte of each
    // state is used.
    std::uint32_t state = static_cast<std::uint32_t>(size);
    for (char& c : bytes) c = static_cast<char>((state = state * 1103515245 + 12345) >> 24);
    return bytes;
}

// A failed assertion here ends only this function; the calling test goes on, marked as failed.
void setTime(const fs::path& path, std::int64_t seconds, long nanoseconds) {
    // UTIME_OMIT leaves the access time alone. Without AT_SYMLINK_NOFOLLOW below, setting the time
    // of data/link.sh would change run.sh instead.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class TreeRoundTrip : public ToolTest {
protected:
    void SetUp() override {
        // The base has to run first: directory() builds on root_, which is empty until then.
        ToolTest::SetUp();
        tree_ = directory("tree");
    }
    void file(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
        fs::create_directories((tree_ / path).parent_path());
        // The temporary stream is closed at the end of this statement, so the bytes are written
        // before chmod. That order lets a file of mode 0400 be filled first, and chmod, unlike
        // creation, is not cut by the umask.
        std::ofstream(tree_ / path, std::ios::binary) << bytes;
        ASSERT_EQ(::chmod((tree_ / path).c_str(), mode), 0);
    }
    // A tree of all that the format cannot hold, every mtime set.
    void modernTree() {
        // The repeated x's pack well and the two noise files do not, so packed volumes hold both
        // kinds of member and the noise alone gives the set its size.
        file("python3-setuptools/python 2 sunset.rst", "a long name with spaces\n");
        file("run.sh", "#!/bin/sh\necho run\n", 0755);
        file("data/big.txt", std::string(40000, 'x'));
        file("data/noise.bin", noise(3000), 0600);
        file("data/more.bin", noise(3001));
        ASSERT_EQ(::link((tree_ / "run.sh").c_str(), (tree_ / "data" / "again.sh").c_str()), 0);
        ASSERT_EQ(::symlink("../run.sh", (tree_ / "data" / "link.sh").c_str()), 0);
        ASSERT_EQ(::symlink("data", (tree_ / "data-link").c_str()), 0);
        fs::create_directories(tree_ / "emptydir" / "inner");
        ASSERT_EQ(::chmod((tree_ / "emptydir").c_str(), 0750), 0);
        // Times come last, since making an entry changes the mtime of its directory. Each path
        // gets a second of its own, from 1500000000 for the first to 1500000011 for the root, so
        // swapped times would show. data/again.sh is not listed because it shares its inode, and
        // so its mtime, with run.sh.
        std::int64_t second = 1500000000;
        for (const char* path : {"python3-setuptools/python 2 sunset.rst", "run.sh", "data/big.txt",
                                 "data/noise.bin", "data/more.bin", "data/link.sh", "data-link", "emptydir/inner", "emptydir",
                                 "python3-setuptools", "data", ""})
            setTime(tree_ / path, second++, 123456789);
    }
    // Puts the command first and the tree last, so `arguments` holds options only, each with its
    // value.
    Outcome build(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "build");
        arguments.insert(arguments.end(), {"-q", tree_.string()});
        return sfx(arguments);
    }

    fs::path tree_;
};

TEST_F(TreeRoundTrip, TheTreeComesBackWholeFromOneVolumeAndFromASet) {
    modernTree();
    // The set's limit leaves 4000 bytes beyond the stub. The noise files of 3000 and 3001 bytes do
    // not pack, so they cannot share a volume and the set needs at least two; the assertion after
    // the loop guards that.
    const struct {
        const char* what;
        std::vector<std::string> options;
        const char* first;
    } builds[] = {
        {"one volume", {"-o", (root_ / "ONE.EXE").string()}, "ONE.EXE"},
        {"a set", {"--volume-size", std::to_string(fs::file_size(SFX_STUB_PATH) + 4000), "-o",
                   (root_ / "SET.EXE").string()}, "SET_1.EXE"},
        {"stored", {"--store", "-o", (root_ / "STORED.EXE").string()}, "STORED.EXE"},
    };
    for (const auto& b : builds) {
        SCOPED_TRACE(b.what);
        Outcome built = build(b.options);
        ASSERT_EQ(built.exitCode, 0) << built.err;
        const fs::path out = root_ / (std::string("out-") + b.first);
        Outcome extracted = sfx({"extract", (root_ / b.first).string(), "-C", out.string()});
        EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
        // Exit code 0 still allows warnings, so the error output has to be empty as well.
        EXPECT_EQ(extracted.err, "");
        EXPECT_EQ(treeOf(out), treeOf(tree_));
        // treeOf shows two hard links and two equal copies alike, so only the inode numbers tell
        // whether the link was restored.
        struct stat a, b2;
        ASSERT_EQ(::stat((out / "run.sh").c_str(), &a), 0);
        ASSERT_EQ(::stat((out / "data" / "again.sh").c_str(), &b2), 0);
        EXPECT_EQ(a.st_ino, b2.st_ino) << "hard links come back as one file";
    }
    ASSERT_TRUE(fs::exists(root_ / "SET_2.EXE")) << "the set spans volumes";
}

TEST_F(TreeRoundTrip, ModesFollowTarsRulesAndPatternsMatchEitherName) {
    file("tool", "x", 04755);
    file("shared/notes.txt", "notes", 0666);
    // Made with its own bits, a file that its owner may not write is still written.
    file("shared/sealed.txt", "sealed", 0400);
    ASSERT_EQ(build({"-o", (root_ / "M.EXE").string()}).exitCode, 0);
    struct {
        const char* what;
        std::vector<std::string> options;
        // Under umask 022, 0666 becomes 0644, and 04755 loses only its setuid bit, giving 0755.
        // With -p both modes come back unchanged.
        unsigned tool, notes;
    } cases[] = {
        {"the umask applies and setuid is dropped", {}, 0755, 0644},
        {"-p keeps both", {"-p"}, 04755, 0666},
    };
    for (const auto& c : cases) {
        const fs::path out = root_ / c.what;
        std::vector<std::string> arguments = {"extract", (root_ / "M.EXE").string(), "-C", out.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        // The child runs under the test's umask: 022 here.
        const mode_t mask = ::umask(022);
        // The umask belongs to the whole process and the child inherits it. It is put back before
        // the assertion below, which could otherwise leave the test early with the mask still
        // changed.
        Outcome extracted = sfx(arguments);
        ::umask(mask);
        ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
        EXPECT_EQ(unsigned(fs::status(out / "tool").permissions()) & 07777, c.tool) << c.what;
        EXPECT_EQ(unsigned(fs::status(out / "shared" / "notes.txt").permissions()) & 07777, c.notes) << c.what;
        // One value serves both cases, since 0400 has no bits that umask 022 would clear.
        EXPECT_EQ(unsigned(fs::status(out / "shared" / "sealed.txt").permissions()) & 07777, 0400u) << c.what;
        EXPECT_EQ(fs::file_size(out / "shared" / "sealed.txt"), 6u) << c.what;
    }
    // A pattern names the long path or the stored one; --dos-names writes the stored names.
    for (const char* pattern : {"shared/notes.txt", "SHARED/NOTES.TXT", "shared/*.txt"}) {
        const fs::path out = root_ / "pattern";
        // Cleared for each pattern, so a file left by the pattern before cannot make this one
        // pass.
        fs::remove_all(out);
        Outcome extracted = sfx({"extract", (root_ / "M.EXE").string(), "-C", out.string(), pattern});
        EXPECT_EQ(extracted.exitCode, 0) << pattern << ": " << extracted.err;
        EXPECT_TRUE(fs::exists(out / "shared" / "notes.txt")) << pattern;
        EXPECT_FALSE(fs::exists(out / "tool")) << pattern;
    }
    const fs::path dos = root_ / "dos";
    ASSERT_EQ(sfx({"extract", (root_ / "M.EXE").string(), "-C", dos.string(), "--dos-names"}).exitCode, 0);
    EXPECT_TRUE(fs::exists(dos / "SHARED" / "NOTES.TXT"));
}

TEST_F(TreeRoundTrip, ALinkThatLeadsOutsideIsRefusedUnlessAllowed) {
    file("a.txt", "a");
    // A link can be made without its target existing, so nothing has to lie outside the tree.
    ASSERT_EQ(::symlink("../../outside", (tree_ / "escape").c_str()), 0);
    ASSERT_EQ(::symlink("/etc/passwd", (tree_ / "absolute").c_str()), 0);
    ASSERT_EQ(build({"-o", (root_ / "L.EXE").string()}).exitCode, 0);
    const fs::path out = root_ / "refused";
    Outcome refused = sfx({"extract", (root_ / "L.EXE").string(), "-C", out.string()});
    EXPECT_EQ(refused.exitCode, 1);
    for (const char* text : {"refused the link escape -> ../../outside", "refused the link absolute -> /etc/passwd",
                             "--allow-outside-links"})
        EXPECT_NE(refused.err.find(text), std::string::npos) << text << " in " << refused.err;
    EXPECT_TRUE(fs::exists(out / "a.txt"));
    // symlink_status looks at the link itself. Plain exists() would follow it and could answer
    // false for a dangling link that had been made after all.
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "escape")));
    const fs::path allowed = root_ / "allowed";
    Outcome made = sfx({"extract", (root_ / "L.EXE").string(), "-C", allowed.string(), "--allow-outside-links"});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(fs::read_symlink(allowed / "escape"), "../../outside");
}

// The block's footer lies right before the trailer; its payload before that.
struct BlockSpan {
    // Both are offsets from the start of the volume; the payload runs from `payload` up to
    // `footer`.
    std::size_t footer, payload;
};
BlockSpan blockOf(const Bytes& volume) {
    // Counts back from the end, past the trailer's 4 bytes. The volume must carry a block, since
    // nothing here checks for one.
    const std::size_t footer = volume.size() - 4 - volume::BLOCK_FOOTER_SIZE;
    // The payload size is big-endian in footer bytes 12 to 15: 0, 0, 1, 44 gives 300, so the
    // payload starts 300 bytes before the footer. The casts come before the shifts so that a high
    // first byte does not overflow an int.
    const std::size_t size = std::size_t(volume[footer + 12]) << 24 | std::size_t(volume[footer + 13]) << 16 |
                             std::size_t(volume[footer + 14]) << 8 | volume[footer + 15];
    return {footer, footer - size};
}

TEST_F(TreeRoundTrip, ADamagedBlockOrStoredMemberIsAnErrorNamedOnce) {
    file("stored.txt", "a stored member holds no CRC of its own");
    file("long file name.txt", "b");
    // Stored, not packed, so that the member's text stands in the volume as written and can be
    // searched for below.
    ASSERT_EQ(build({"--store", "-o", (root_ / "S.EXE").string()}).exitCode, 0);
    const Bytes good = readBytes(root_ / "S.EXE");

    // A block that fails its CRC: told once, the files come out under their stored names.
    Bytes damaged = good;
    // Offset 20 has to fall inside the payload. The footer and the volume's length stay as they
    // were, so the block is still found and only its content is wrong.
    damaged[blockOf(good).payload + 20] ^= 1;
    writeVolume("DAMAGED.EXE", damaged);
    Outcome extracted = sfx({"extract", (root_ / "DAMAGED.EXE").string(), "-C", (root_ / "d").string()});
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_NE(extracted.err.find("its extension block is damaged"), std::string::npos) << extracted.err;
    // The first and last occurrence are the same only when there is just one; the check above
    // rules out none at all.
    EXPECT_EQ(extracted.err.find("extension block"), extracted.err.rfind("extension block")) << "told once";
    EXPECT_TRUE(fs::exists(root_ / "d" / "STORED.TXT"));

    // A byte flipped in a stored member: the format cannot tell, the block can.
    Bytes flipped = good;
    const std::string text = "a stored member";
    // Finds the member by its text, which needs no knowledge of the volume's layout. Flipping bit
    // 0x20 turns the first "a" into "A" and leaves every length and offset as it was.
    auto at = std::search(flipped.begin(), flipped.end(), text.begin(), text.end());
    ASSERT_NE(at, flipped.end());
    *at ^= 0x20;
    writeVolume("FLIPPED.EXE", flipped);
    Outcome bad = sfx({"extract", (root_ / "FLIPPED.EXE").string(), "-C", (root_ / "f").string()});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("stored.txt: damaged: the unpacked bytes fail the CRC-32C"), std::string::npos) << bad.err;
    // The file that fails its check must not be left under its name, while its sound neighbour is
    // still extracted.
    EXPECT_FALSE(fs::exists(root_ / "f" / "stored.txt"));
    EXPECT_TRUE(fs::exists(root_ / "f" / "long file name.txt"));

    // sfx test checks the same CRC-32C, and names the file; the sound volume passes.
    Outcome tested = sfx({"test", (root_ / "FLIPPED.EXE").string()});
    EXPECT_EQ(tested.exitCode, 1);
    const std::size_t line = tested.out.find("testing: STORED.TXT (stored.txt) ");
    ASSERT_NE(line, std::string::npos) << tested.out;
    // Both searches start at this file's line, so equal positions mean that the first failure told
    // from there on is the CRC-32C one.
    EXPECT_EQ(tested.out.find("FAILED: its unpacked bytes fail the CRC-32C", line),
              tested.out.find("FAILED", line)) << tested.out;
    tested = sfx({"test", (root_ / "S.EXE").string()});
    EXPECT_EQ(tested.exitCode, 0) << tested.out;
    EXPECT_NE(tested.out.find("each checked by the CRC-32C"), std::string::npos) << tested.out;
    tested = sfx({"test", (root_ / "DAMAGED.EXE").string()});
    EXPECT_EQ(tested.exitCode, 1);
    EXPECT_NE(tested.out.find("the extension block is damaged"), std::string::npos) << tested.out;
}

TEST_F(TreeRoundTrip, ListShowsTheLongNameModeMtimeAndLinkBesideTheStoredName) {
    file("run.sh", "x", 0755);
    ASSERT_EQ(::symlink("run.sh", (tree_ / "link").c_str()), 0);
    // Set after the file is written, since writing would replace the mtime. The 5 nanoseconds
    // check that the listing pads to nine digits, .000000005; the seconds are 22:13:20 in UTC.
    setTime(tree_ / "run.sh", 1700000000, 5);
    ASSERT_EQ(build({"-o", (root_ / "J.EXE").string()}).exitCode, 0);
    Outcome listed = sfx({"list", (root_ / "J.EXE").string()});
    ASSERT_EQ(listed.exitCode, 0);
    for (const char* text : {"RUN.SH  = run.sh, 0755, 2023-11-14 22:13:20.000000005", "link -> run.sh",
                             "extension block: ", "volume 1 of 1"})
        EXPECT_NE(listed.out.find(text), std::string::npos) << text << " in " << listed.out;
    Outcome json = sfx({"list", "--json", (root_ / "J.EXE").string()});
    ASSERT_EQ(json.exitCode, 0);
    // The mode is a decimal number in JSON: 0755 is 7 * 64 + 5 * 8 + 5 = 493. The document is
    // searched as text, not parsed, so these checks also depend on its spacing and on seconds
    // standing right before nanoseconds.
    for (const char* text : {"\"longPath\":\"run.sh\"", "\"mode\":493", "\"seconds\":1700000000,\"nanoseconds\":5",
                             "\"kind\":\"link\"", "\"target\":\"run.sh\"", "\"volumeCount\":1"})
        EXPECT_NE(json.out.find(text), std::string::npos) << text << " in " << json.out;
}

}  // namespace
}  // namespace sfx::testing
