#include "pack/source_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/crc32c.h"
#include "pack/content_hash.h"
#include "support/scratch_directory.h"

namespace sfx::pack {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Bytes that no two blocks share, so that a block copied twice or out of place shows.
Bytes patternBytes(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    for (std::uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// One byte at `at` rewritten in place, and the mtime put back as it was: only the
// ctime, or the bytes themselves, can tell.
void rewriteByte(const fs::path& path, std::uint64_t at) {
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    std::uint8_t byte = 0;
    ASSERT_EQ(::pread(fd, &byte, 1, off_t(at)), 1);
    byte = static_cast<std::uint8_t>(byte ^ 0xFF);
    ASSERT_EQ(::pwrite(fd, &byte, 1, off_t(at)), 1);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

class SourceReadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(root_.empty()); }

    PlannedFile planned(const std::string& name, const Bytes& bytes) {
        writeFile(root_ / name, bytes);
        return PlannedFile{name, root_ / name, bytes.size(), {}};
    }

    sfx::testing::ScratchDirectory scratchDirectory_{"source-read"};
    const fs::path& root_ = scratchDirectory_.path();
};

constexpr std::size_t SIZE = 2 * STREAM_BLOCK + 13;  // two whole blocks and a piece

TEST(ContentHash, PiecesGiveWhatTheBytesWholeGive) {
    const Bytes bytes = patternBytes(1000, 7);
    const std::uint64_t whole = contentHash(bytes);
    for (std::vector<std::size_t> cuts : std::vector<std::vector<std::size_t>>{
             {}, {8, 16}, {3}, {1, 2, 3, 4, 5, 6, 7, 9}, {7, 500, 997}, {0, 0, 1000}}) {
        ContentHasher hasher(bytes.size());
        std::size_t at = 0;
        cuts.push_back(bytes.size());
        for (std::size_t cut : cuts) {
            hasher.update(std::span(bytes).subspan(at, cut - at));
            at = cut;
        }
        EXPECT_EQ(hasher.value(), whole) << cuts.size();
    }
    EXPECT_NE(contentHash(std::span(bytes).first(999)), whole);
}

TEST_F(SourceReadTest, AStreamedFileIsCopiedInBlocksAsItsFirstPassFoundIt) {
    const Bytes bytes = patternBytes(SIZE, 1);
    const PlannedFile file = planned("big.dat", bytes);
    StreamedScan scan;
    ASSERT_TRUE(scanStreamedFile(file, scan).ok);
    EXPECT_EQ(scan.contentHash, contentHash(bytes));
    EXPECT_EQ(scan.checksum, common::updateCrc32c(0, bytes.data(), bytes.size()));
    EXPECT_EQ(scan.stamp.size, SIZE);

    // The sink sees every byte once, in order, and never more than a block at a time.
    Bytes copied;
    std::size_t largest = 0;
    BuildStatus status = copyStreamedFile(file, scan, [&](std::span<const std::uint8_t> block) {
        largest = std::max(largest, block.size());
        copied.insert(copied.end(), block.begin(), block.end());
        return BuildStatus::success();
    });
    ASSERT_TRUE(status.ok) << status.message;
    EXPECT_TRUE(copied == bytes);
    EXPECT_EQ(largest, STREAM_BLOCK);

    // A sink that fails ends the copy with its own reason.
    int blocks = 0;
    status = copyStreamedFile(file, scan, [&](std::span<const std::uint8_t>) {
        ++blocks;
        return BuildStatus::failure("disk full");
    });
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.message, "disk full");
    EXPECT_EQ(blocks, 1);
}

TEST_F(SourceReadTest, AFileThatChangesBetweenThePassesIsNeverCopiedAsIfWhole) {
    struct Case {
        const char* what;
        // Changes the file, or the first pass's record, after the first pass.
        std::function<void(const fs::path&, StreamedScan&)> change;
        bool duringCopy;  // the change comes once the copy has begun
    };
    const Case CASES[] = {
        {"a byte rewritten in place, the mtime put back", [](const fs::path& p, StreamedScan&) { rewriteByte(p, 5); },
         false},
        {"cut short", [](const fs::path& p, StreamedScan&) { fs::resize_file(p, SIZE - 1); }, false},
        {"grown", [](const fs::path& p, StreamedScan&) { fs::resize_file(p, SIZE + 1); }, false},
        {"replaced", [](const fs::path& p, StreamedScan&) { writeFile(p, patternBytes(SIZE, 9)); }, false},
        // What no size or time shows: the checksum of the copy still does.
        {"other bytes behind the same stamp", [](const fs::path&, StreamedScan& scan) { scan.checksum ^= 1; }, false},
        {"a later block rewritten during the copy",
         [](const fs::path& p, StreamedScan&) { rewriteByte(p, SIZE - 2); }, true},
    };
    for (const Case& c : CASES) {
        const PlannedFile file = planned("changing.dat", patternBytes(SIZE, 2));
        StreamedScan scan;
        ASSERT_TRUE(scanStreamedFile(file, scan).ok) << c.what;
        if (!c.duringCopy) c.change(file.source, scan);
        bool changed = false;
        BuildStatus status = copyStreamedFile(file, scan, [&](std::span<const std::uint8_t>) {
            if (c.duringCopy && !changed) c.change(file.source, scan);
            changed = true;
            return BuildStatus::success();
        });
        EXPECT_FALSE(status.ok) << c.what;
        EXPECT_NE(status.message.find("changed while the volume was being built"), std::string::npos)
            << c.what << ": " << status.message;
    }
}

TEST_F(SourceReadTest, StreamedFilesAreTheSameOnlyWhenEveryByteIs) {
    const Bytes bytes = patternBytes(SIZE, 3);
    Bytes lastByte = bytes, firstByte = bytes;
    lastByte.back() ^= 1;
    firstByte.front() ^= 1;
    const PlannedFile a = planned("a.dat", bytes), b = planned("b.dat", bytes);
    const PlannedFile last = planned("last.dat", lastByte), first = planned("first.dat", firstByte);
    StreamedScan sa, sb, sLast, sFirst;
    ASSERT_TRUE(scanStreamedFile(a, sa).ok && scanStreamedFile(b, sb).ok && scanStreamedFile(last, sLast).ok &&
                scanStreamedFile(first, sFirst).ok);
    EXPECT_TRUE(sameStreamedFiles(a, sa, b, sb));
    // The checksums made equal, so that the bytes alone decide.
    sLast.checksum = sFirst.checksum = sa.checksum;
    EXPECT_FALSE(sameStreamedFiles(a, sa, last, sLast));
    EXPECT_FALSE(sameStreamedFiles(a, sa, first, sFirst));
    // Either file not as its first pass found it shares nothing, whatever its bytes.
    StreamedScan touched = sa;
    touched.stamp.mtimeNanoseconds ^= 1;
    EXPECT_FALSE(sameStreamedFiles(a, touched, b, sb));
    EXPECT_FALSE(sameStreamedFiles(b, sb, a, touched));
}

}  // namespace
}  // namespace sfx::pack
