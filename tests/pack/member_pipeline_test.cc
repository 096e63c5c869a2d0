/*
 * Drives the pipeline with made-up readers, encoders and a scanner in place of real files. A
 * file's bytes go from the reader to the encoder, if there is one, while a file too large to pack
 * goes to the scanner alone; take() then hands the results over in the order of the list. The
 * callbacks run on the pipeline's threads while the test takes files, so the counts they share
 * with it or each other are atomic. The file lists and callbacks are declared before the pipeline
 * and so outlive it.
 */
#include "pack/member_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "pack/packed_member.h"

namespace sfx::pack {
namespace {

TEST(MemberPipeline, HandsOutFilesInOrderWithinItsLimits) {
    // Files of 1,000 bytes, 8 threads, room for 3,500 bytes ahead of the writer: never
    // more than three files started and not yet taken, whatever the threads.
    std::vector<PlannedFile> planned;
    for (int i = 0; i < 40; ++i) planned.push_back({"F" + std::to_string(i), "", 1000});
    std::vector<const PlannedFile*> files;
    // The pointers are taken only once the vector is complete: a later push_back could move its
    // elements and leave them dangling.
    for (const PlannedFile& file : planned) files.push_back(&file);
    std::atomic<int> started{0}, taken{0}, mostAhead{0};
    FileReader read = [&](const PlannedFile& file, std::vector<std::uint8_t>& data) {
        int ahead = ++started - taken;
        // A failed exchange reloads seen, so the loop ends when this thread has stored its count
        // or another has stored one at least as high.
        for (int seen = mostAhead; ahead > seen && !mostAhead.compare_exchange_weak(seen, ahead);) {
        }
        data.assign(file.size, static_cast<std::uint8_t>(file.fileName.size()));
        // The first byte carries the file's number, 17 for "F17", through reader and encoder; 40
        // files fit in a byte.
        data[0] = static_cast<std::uint8_t>(std::stoi(file.fileName.substr(1)));
        return BuildStatus::success();
    };
    MemberEncoder encoder = [](std::span<const std::uint8_t> data) {
        return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{data[0]});
    };
    // Three files make 3,000 bytes; a fourth would make 4,000, past the limit of 3,500.
    MemberPipeline pipeline(files, read, encoder, 8, 3500);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EncodedFile file = pipeline.take(i);
        ++taken;
        ASSERT_TRUE(file.status.ok);
        EXPECT_EQ(file.data.size(), 1000u);
        EXPECT_EQ(file.data[0], i);
        ASSERT_TRUE(file.member.has_value());
        EXPECT_EQ((*file.member)[0], i);
        EXPECT_EQ(file.contentHash, contentHash(file.data));
    }
    // The count is read before the writer's own count moves on: one more at most.
    EXPECT_LE(mostAhead, 4);
    EXPECT_GE(mostAhead, 1);
}

TEST(MemberPipeline, TheLargestFileWithinReachStartsFirst) {
    // One thread reaches two files ahead of the writer: of the first two, the larger
    // goes first; the writer still takes them in order, each its own.
    std::vector<PlannedFile> planned = {{"A", "", 10}, {"B", "", 300}, {"C", "", 20}, {"D", "", 5}};
    std::vector<const PlannedFile*> files;
    for (const PlannedFile& file : planned) files.push_back(&file);
    // A plain vector will do: the single worker alone appends to it, and the test reads it after
    // the last take.
    std::vector<std::string> order;
    FileReader read = [&](const PlannedFile& file, std::vector<std::uint8_t>& data) {
        order.push_back(file.fileName);
        data.assign(file.size, static_cast<std::uint8_t>(file.fileName[0]));
        return BuildStatus::success();
    };
    MemberPipeline pipeline(files, read, {}, 1);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EncodedFile file = pipeline.take(i);
        EXPECT_EQ(file.data.size(), planned[i].size);
        EXPECT_EQ(file.data[0], planned[i].fileName[0]);
    }
    // A is all that is left in reach after B. Taking A brings C into reach, and taking B brings D.
    EXPECT_EQ(order, (std::vector<std::string>{"B", "A", "C", "D"}));
}

TEST(MemberPipeline, AFileLargerThanTheLimitStillGoes) {
    std::vector<PlannedFile> planned = {{"BIG", "", 5000}, {"SMALL", "", 10}};
    std::vector<const PlannedFile*> files = {&planned[0], &planned[1]};
    FileReader read = [](const PlannedFile& file, std::vector<std::uint8_t>& data) {
        data.assign(file.size, 1);
        return BuildStatus::success();
    };
    // BIG alone is 50 times the limit of 100 bytes. Were the limit to hold even with nothing else
    // under way, BIG would never start and take(0) would not return.
    MemberPipeline pipeline(files, read, {}, 2, 100);
    EXPECT_EQ(pipeline.take(0).data.size(), 5000u);
    EncodedFile small = pipeline.take(1);
    EXPECT_EQ(small.data.size(), 10u);
    EXPECT_FALSE(small.member.has_value());  // no encoder: stored
}

TEST(MemberPipeline, AFileLargerThanAPackedMemberIsScannedNeverReadWhole) {
    constexpr std::uint64_t LARGE = MAX_PACKED_DATA + 1;
    // LIMIT is the largest size still read whole, one byte less than BIG, so the two pin the
    // boundary from both sides.
    std::vector<PlannedFile> planned = {{"BIG", "", LARGE}, {"SMALL", "", 10}, {"LIMIT", "", MAX_PACKED_DATA}};
    std::vector<const PlannedFile*> files = {&planned[0], &planned[1], &planned[2]};
    FileReader read = [](const PlannedFile& file, std::vector<std::uint8_t>& data) {
        EXPECT_LE(file.size, MAX_PACKED_DATA) << file.fileName << " read whole";
        data.assign(file.size, 1);
        return BuildStatus::success();
    };
    FileScanner scan = [](const PlannedFile& file, StreamedScan& found) {
        // The two numbers must come back as contentHash and checksum, in this order; no data is
        // filled in, so the size cannot come from the buffer.
        found = {0x1234, 0x5678, {}};
        found.stamp.size = file.size;
        return BuildStatus::success();
    };
    std::atomic<int> encoded{0};
    MemberEncoder encoder = [&](std::span<const std::uint8_t> data) {
        EXPECT_LE(data.size(), MAX_PACKED_DATA);
        ++encoded;
        return std::optional<std::vector<std::uint8_t>>();
    };
    MemberPipeline pipeline(files, read, encoder, 2, PIPELINE_BYTES, nullptr, scan);
    EncodedFile big = pipeline.take(0);
    ASSERT_TRUE(big.streamed.has_value());
    EXPECT_TRUE(big.data.empty());
    EXPECT_EQ(big.unpackedSize(), LARGE);
    EXPECT_EQ(big.contentHash, 0x1234u);
    EXPECT_EQ(big.checksum, 0x5678u);
    EXPECT_FALSE(big.member.has_value());
    for (std::size_t i : {1, 2}) {
        EncodedFile whole = pipeline.take(i);
        EXPECT_FALSE(whole.streamed.has_value());
        EXPECT_EQ(whole.data.size(), planned[i].size);
    }
    // SMALL and LIMIT; a count of three would mean that the scanned file went to the encoder too.
    EXPECT_EQ(encoded, 2);
}

TEST(MemberPipeline, IdleWorkersLendTheirThreadsAndAllComeBack) {
    // Four threads, three files: one thread is spare from the start; the encoder borrows
    // what it finds, and once the pipeline is done every thread is spare again.
    std::vector<PlannedFile> planned = {{"A", "", 100}, {"B", "", 100}, {"C", "", 100}};
    std::vector<const PlannedFile*> files = {&planned[0], &planned[1], &planned[2]};
    // Starts with none, so whatever the encoder borrows was lent by the pipeline.
    SpareThreads spare(0);
    std::atomic<int> borrowed{0};
    FileReader read = [](const PlannedFile& file, std::vector<std::uint8_t>& data) {
        data.assign(file.size, 7);
        return BuildStatus::success();
    };
    MemberEncoder encoder = [&](std::span<const std::uint8_t>) {
        if (spare.take()) {
            ++borrowed;
            // Given back before the encoder returns, or the final count would fall short of four.
            spare.give();
        }
        // No member is not a failure: the status checked below is still ok.
        return std::optional<std::vector<std::uint8_t>>();
    };
    {
        // The inner block destroys the pipeline before the count, so its workers are done by then.
        MemberPipeline pipeline(files, read, encoder, 4, PIPELINE_BYTES, &spare);
        for (std::size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(pipeline.take(i).status.ok);
    }
    EXPECT_GE(borrowed, 1);
    // Counts by draining: take() returns false once no thread is spare.
    int back = 0;
    while (spare.take()) ++back;
    EXPECT_EQ(back, 4);
}

}  // namespace
}  // namespace sfx::pack
