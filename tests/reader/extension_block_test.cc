// The extension block read back from volumes that the writer made: what it keeps of a
// tree, a volume without it, and every way a block is damaged or belongs elsewhere.
#include "reader/extension_block.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "common/byte_order.h"
#include "common/crc32c.h"
#include "pack/packed_member.h"
#include "pack/source_tree.h"
#include "pack/volume_writer.h"
#include "pack/writer_fixture.h"
#include "volume/extension_layout.h"

namespace sfx::reader {
namespace {

namespace fs = std::filesystem;
using testing::fakeStub;
using testing::readBytes;

std::uint32_t crc32c(const std::string& text) {
    return common::updateCrc32c(0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Each test fills tree_ through file(), packs it with build() and hands the bytes to read().
// build() writes the same OUT.EXE every time, so tests keep the returned bytes and damage copies
// of them.
class ExtensionBlockTest : public testing::WriterTest {
protected:
    void file(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
        fs::create_directories((tree_ / path).parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are on the file
        // before chmod, which sets the exact mode whatever the umask took away.
        std::ofstream(tree_ / path, std::ios::binary) << bytes;
        ::chmod((tree_ / path).c_str(), mode);
    }

    // The tree as a volume with the block, packed or stored; its bytes.
    std::vector<std::uint8_t> build(bool extensions = true, bool packed = true) {
        pack::SourceOptions options;
        options.extensions = extensions;
        options.shortNames = true;
        // A symbolic link can be recorded only in the block, so a volume without one is built by
        // following links.
        options.followLinks = !extensions;
        pack::VolumePlan plan;
        pack::SourceReport report;
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function that
        // returns bytes cannot do.
        EXPECT_TRUE(pack::readSourceTree(tree_, options, plan, report).ok) << report.problems.size();
        plan.selfName = "OUT.EXE";
        pack::MemberEncoder encoder;
        if (packed) encoder = [](std::span<const std::uint8_t> data) { return pack::encodePackedMember(data, {}); };
        EXPECT_TRUE(pack::writeVolume(fakeStub(), plan, out_ / "OUT.EXE", encoder).ok);
        return readBytes(out_ / "OUT.EXE");
    }

    // The volume itself must open even when its block is damaged. The directory listing goes in as
    // well, so that the block can be compared with it.
    static ExtensionBlock read(std::vector<std::uint8_t> bytes) {
        OpenedVolume opened = openVolume(std::move(bytes));
        EXPECT_EQ(opened.status, VolumeStatus::Ok);
        return readExtensionBlock(opened.volume, listDirectory(opened.volume));
    }
};

TEST(Crc32c, GivesTheCheckValueInOneCallOrMany) {
    const std::string check = "123456789";
    EXPECT_EQ(crc32c(check), 0xE3069283u);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(check.data());
    // The result for the first four bytes is the seed for the other five, so a checksum can be
    // carried on from piece to piece.
    EXPECT_EQ(common::updateCrc32c(common::updateCrc32c(0, bytes, 4), bytes + 4, 5), 0xE3069283u);
    EXPECT_EQ(crc32c(""), 0u);
}

TEST_F(ExtensionBlockTest, KeepsWhatTheTreeHoldsAndTheFormatCannot) {
    file("python 2 sunset.rst", "long name");
    file("run.sh", "#!/bin/sh\n", 0755);
    file("sub/deep/a.txt", std::string(5000, 'a'));
    ASSERT_EQ(::link((tree_ / "run.sh").c_str(), (tree_ / "sub" / "hard.sh").c_str()), 0);
    ASSERT_EQ(::symlink("../run.sh", (tree_ / "sub" / "link").c_str()), 0);
    fs::create_directories(tree_ / "empty" / "inner");
    // The first entry leaves the access time alone; the second sets a modification time with
    // nanoseconds, to show that the fraction survives.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (tree_ / "run.sh").c_str(), times, 0), 0);

    // What the block records must be the same whether the members are packed or stored.
    for (bool packed : {true, false}) {
        const ExtensionBlock block = read(build(true, packed));
        ASSERT_EQ(block.status, BlockStatus::Ok) << block.problem;
        EXPECT_EQ(block.volumeNumber, 1);
        EXPECT_EQ(block.volumeCount, 1);
        // Four regular files, the hard link counted as one of its own; the symbolic link and the
        // directories are tree entries instead.
        EXPECT_EQ(block.setFiles, 4u);
        std::map<std::string, volume::RecordMetadata> records;
        for (const volume::RecordMetadata& record : block.records) records[record.hostPath] = record;
        // Checked before the lookups below, as operator[] would add an empty record for a missing
        // path.
        ASSERT_EQ(records.size(), 4u);
        EXPECT_EQ(records["python 2 sunset.rst"].checksum, crc32c("long name"));
        EXPECT_EQ(records["sub/deep/a.txt"].unpackedSize, 5000u);
        EXPECT_EQ(records["run.sh"].mode, 0755u);
        EXPECT_EQ(records["run.sh"].mtime, (volume::Timestamp{1234567890, 123456789}));
        // Names of one inode share a group number other than 0; a file with a single name has 0.
        EXPECT_NE(records["run.sh"].linkGroup, 0u);
        EXPECT_EQ(records["sub/hard.sh"].linkGroup, records["run.sh"].linkGroup);
        EXPECT_EQ(records["sub/deep/a.txt"].linkGroup, 0u);

        std::map<std::string, volume::TreeEntry> entries;
        // The empty path stands for the root of the tree. The link's target is kept as written,
        // not resolved.
        for (const volume::TreeEntry& entry : block.entries) entries[entry.hostPath] = entry;
        for (const char* directory : {"", "sub", "sub/deep", "empty", "empty/inner"})
            EXPECT_EQ(entries.count(directory), 1u) << directory;
        EXPECT_EQ(entries["sub/link"].kind, volume::EntryKind::SymbolicLink);
        EXPECT_EQ(entries["sub/link"].target, "../run.sh");
    }
}

TEST_F(ExtensionBlockTest, AVolumeWithoutItAndTheSameTreeTwice) {
    file("A.TXT", "plain");
    EXPECT_EQ(read(build(false)).status, BlockStatus::Absent);
    // The same tree gives the same bytes, block included.
    EXPECT_EQ(build(), build());
}

TEST_F(ExtensionBlockTest, ADamagedOrForeignBlockIsToldApart) {
    file("A.TXT", std::string(3000, 'x'));
    file("B.TXT", "b");
    const std::vector<std::uint8_t> good = build();
    // The volume ends in payload, footer and a four-byte trailer, so the footer is found from the
    // end and the payload begins payloadSize bytes before it.
    const std::size_t footer = good.size() - 4 - volume::BLOCK_FOOTER_SIZE;
    const std::size_t payloadSize = common::readBe32(good, footer + volume::FOOTER_PAYLOAD_SIZE);
    // The directory of another build: the stub's directory right behind it.
    const std::size_t directory = common::readBe32(good, good.size() - 4);
    struct Case {
        const char* what;
        std::size_t at;
        BlockStatus status;
    };
    // Without its magic the footer is not recognized, so the block counts as absent. A recognized
    // footer with a failing CRC is damage, and an intact block beside a changed directory
    // disagrees.
    const Case cases[] = {
        {"the magic", footer, BlockStatus::Absent},
        {"the footer's CRC", footer + volume::FOOTER_CRC, BlockStatus::Damaged},
        {"the set id, under the footer's CRC", footer + volume::FOOTER_SET_ID, BlockStatus::Damaged},
        {"the payload", footer - payloadSize + 20, BlockStatus::Damaged},
        {"a directory name", directory + 11, BlockStatus::Disagrees},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        // Flipping one bit always changes the byte, and a CRC catches every single-bit error. Each
        // case starts from a fresh copy, so just one thing is wrong at a time.
        bytes[c.at] ^= 0x04;
        const ExtensionBlock block = read(bytes);
        EXPECT_EQ(block.status, c.status) << c.what << ": " << block.problem;
        // No record may be handed out unless the whole block is good.
        EXPECT_TRUE(block.records.empty()) << c.what;
    }
    // Cut short, the volume has its trailer but no footer where the trailer is.
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(footer) + 10);
    // The trailer's directory offset counts from the start of the volume, so it still holds after
    // the cut and the volume opens.
    cut.insert(cut.end(), good.end() - 4, good.end());
    EXPECT_EQ(read(cut).status, BlockStatus::Absent);
}

TEST(HostPaths, TheStubsRefusalsOnTheHostsSeparator) {
    // Only a whole component of one or two dots is refused, so "..a" and "b.." pass, and a
    // backslash is an ordinary character here.
    for (const char* path : {"a", "a/b", "a b/.c", "..a/b..", "a\\b"}) EXPECT_TRUE(isSafeHostPath(path)) << path;
    for (const char* path : {"", "/a", "a//b", "a/", "./a", "a/./b", "../a", "a/..", "a/../b"})
        EXPECT_FALSE(isSafeHostPath(path)) << path;
    // The explicit length keeps the NUL in the string; without it the test would check just "a",
    // which is allowed.
    EXPECT_FALSE(isSafeHostPath(std::string("a\0b", 3)));
}

TEST(LinkTargets, StayInsideTheDestinationOrAreRefused) {
    struct Case {
        const char* link;
        const char* target;
        bool inside;
    };
    // The depth is counted from the link's own directory and may not fall below 0. For "d/l" it
    // starts at 1: "sub/../.." goes 2, 1, 0 and ends at the destination itself, which is inside,
    // while one more ".." gives -1 and is refused.
    const Case cases[] = {
        {"l", "a", true},           {"d/l", "../a", true},     {"d/l", "../../a", false},
        {"l", "/etc/passwd", false}, {"l", "..", false},       {"d/e/l", "../../x/./y", true},
        {"l", "", false},           {"d/l", "sub/../..", true}, {"d/l", "sub/../../..", false},
        // ".." behind another link climbs from wherever that link leads.
        {"l", "dots/../a", false},  {"l", "dots/a", true},
    };
    // Stands in for the file system: "dots" is the only link, so passing through it is allowed but
    // climbing out of it is not.
    auto isLink = [](const std::string& path) { return path == "dots"; };
    for (const Case& c : cases) EXPECT_EQ(linkStaysInside(c.link, c.target, isLink), c.inside) << c.link << " -> " << c.target;
}

}  // namespace
}  // namespace sfx::reader
