// Every level's streams: through the reference walker, which holds them against every
// limit a decoder relies on and checks the in-place margin, through the fast decoder in
// memory, and through unpackMember with its windows.
#include "pack/levels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "pack/optimal_parse.h"
#include "pack/packed_member.h"
#include "pack/reference_decoder.h"
#include "pack/test_data.h"
#include "support/shared_files.h"
#include "unpack/decode_memory.h"
#include "unpack/member_format.h"
#include "unpack/member_runner.h"

namespace sfx::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t be32(const Bytes& m, std::size_t at) {
    return std::uint32_t(m[at]) << 24 | std::uint32_t(m[at + 1]) << 16 | std::uint32_t(m[at + 2]) << 8 | m[at + 3];
}

// The walker over the member's stream with its packed bytes at the end of a buffer of
// unpackedSize + margin bytes (or of packedSize, if larger).
testing::ReferenceResult walkInPlace(const Bytes& member, std::size_t margin, Bytes* output = nullptr) {
    std::size_t unpacked = be32(member, unpack::HEADER_UNPACKED_SIZE);
    std::size_t packed = member.size() - unpack::PACKED_HEADER_SIZE;
    Bytes buffer(std::max(unpacked + margin, packed));
    std::copy(member.begin() + unpack::PACKED_HEADER_SIZE, member.end(), buffer.end() - packed);
    testing::ReferenceDecoder walker(buffer, buffer.size() - packed, packed, unpacked);
    testing::ReferenceResult result = walker.decode(member[unpack::HEADER_CHUNK_COUNT]);
    if (output) output->assign(buffer.begin(), buffer.begin() + unpacked);
    return result;
}

// Returns the walker's view of the stream for further checks.
testing::ReferenceResult checkLevel(testing::MemberRun& run, const Bytes& data, int level, const std::string& what) {
    SCOPED_TRACE(what + " at level " + std::to_string(level));
    std::optional<Bytes> member = encodePackedMember(data, levelOptions(level));
    if (!member) {
        ADD_FAILURE() << "refused";
        return {};
    }
    EXPECT_EQ(be32(*member, unpack::HEADER_PACKED_SIZE), member->size() - unpack::PACKED_HEADER_SIZE);

    std::size_t margin = (*member)[unpack::HEADER_IN_PLACE_MARGIN];
    Bytes walked;
    testing::ReferenceResult result = walkInPlace(*member, margin, &walked);
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(walked == data);
    // The margin is exact: one byte less lets an output byte overwrite a packed byte
    // still to be read, where the buffer can hold the packed bytes at all.
    std::size_t packed = member->size() - unpack::PACKED_HEADER_SIZE;
    if (margin > 0 && data.size() + margin - 1 >= packed) {
        EXPECT_NE(walkInPlace(*member, margin - 1).error, "");
    }

    Bytes decoded;
    EXPECT_TRUE(unpack::decodePackedMember(*member, decoded, *run.work));
    EXPECT_TRUE(decoded == data);
    unpack::UnpackStatus status = run.unpack(*member);
    EXPECT_TRUE(status.ok) << status.value;
    EXPECT_TRUE(run.output() == data);
    return result;
}

Bytes periodic(std::size_t size, std::initializer_list<std::uint8_t> period) {
    Bytes data;
    while (data.size() < size) data.insert(data.end(), period.begin(), period.end());
    data.resize(size);
    return data;
}

TEST(Levels, RoundTripDegenerateAndRandomData) {
    struct Case {
        const char* what;
        Bytes data;
    };
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"all one byte", Bytes(200000, 0x20)},
        {"period 2", periodic(100000, {'a', 'b'})},
        {"period 3", periodic(100001, {0, 1, 2})},
        {"incompressible", testing::randomBytes(150000, 21)},
        {"random, then a long repeat of it", [] {
             Bytes data = testing::randomBytes(40000, 22);
             data.insert(data.end(), data.begin(), data.end());
             return data;
         }()},
    };
    testing::MemberRun run;
    for (int level = MIN_LEVEL; level <= MAX_LEVEL; ++level)
        for (const Case& c : cases) checkLevel(run, c.data, level, c.what);
}

TEST(Levels, LongRunsTakeTheLongestMatch) {
    // The first chunk has room for a match of 32,769 bytes, the longest a length value
    // carries; the parses that look far enough find it.
    Bytes data(100000, 0);
    data[0] = 1;
    testing::MemberRun run;
    for (int level = MIN_LEVEL; level <= MAX_LEVEL; ++level)
        EXPECT_EQ(checkLevel(run, data, level, "a long run").longestMatch, MAX_MATCH) << level;
}

TEST(Levels, EveryLevelTakesMatches) {
    // Words from a small vocabulary: a parse that finds its matches codes one in every
    // few bytes and packs the data to well under half. One that silently falls back
    // to literals still round-trips, so the count is what shows it.
    Bytes data = testing::textLike(100000, 7);
    testing::MemberRun run;
    for (int level = MIN_LEVEL; level <= MAX_LEVEL; ++level) {
        testing::ReferenceResult walked = checkLevel(run, data, level, "text");
        std::size_t tokens = 0;
        for (std::uint32_t count : walked.runCounts) tokens += count;
        std::size_t size = encodePackedMember(data, levelOptions(level))->size();
        EXPECT_GT(tokens, data.size() / 20) << level;
        EXPECT_LT(size, data.size() * 2 / 5) << level;
    }
}

TEST(Levels, NoParseReachesPastTheWindow) {
    // Random bytes, then stretches repeated from exactly one byte beyond the window and
    // from its very edge, then text. A match one byte too far makes the chunk writer
    // refuse the whole parse, and the member falls back to literals unseen; every level
    // must keep within the window, take a match from its very edge, and still take the
    // text's matches.
    Bytes data = testing::randomBytes(70000, 11);
    for (std::size_t back : {std::size_t(MAX_DISTANCE) + 1, std::size_t(MAX_DISTANCE)})
        for (int i = 0; i < 3000; ++i) data.push_back(data[data.size() - back]);
    Bytes text = testing::textLike(30000, 12);
    data.insert(data.end(), text.begin(), text.end());
    testing::MemberRun run;
    for (int level = MIN_LEVEL; level <= MAX_LEVEL; ++level) {
        SCOPED_TRACE(level);
        // The stretch from the very edge has its one repeat there: every finder that
        // indexes each position takes it. -1's greedy parse crosses bytes without
        // matches in growing steps, so it may never have indexed the far copy.
        bool edgeTaken = false;
        for (const Sequence& s : parse(data, levelOptions(level))) {
            if (s.matchLength != 0) {
                ASSERT_LE(s.distance, MAX_DISTANCE);
                edgeTaken = edgeTaken || s.distance == MAX_DISTANCE;
            }
        }
        if (level > MIN_LEVEL) {
            EXPECT_TRUE(edgeTaken) << "no match from exactly the window's edge";
        }
        std::size_t tokens = 0;
        for (std::uint32_t count : checkLevel(run, data, level, "at the window's edge").runCounts) tokens += count;
        EXPECT_GT(tokens, text.size() / 20);
    }
}

TEST(Levels, LargeDataParsesInSegmentsAlikeOnAnyThreads) {
    // Past one segment: blocks of random bytes, each repeated later at some distance.
    std::mt19937 random(31);
    Bytes data;
    while (data.size() < PARSE_SEGMENT * 2 + 5000) {
        Bytes block = testing::randomBytes(500 + random() % 3000, static_cast<unsigned>(random()));
        data.insert(data.end(), block.begin(), block.end());
        std::size_t back = std::min<std::size_t>(data.size(), 1 + random() % 30000);
        data.insert(data.end(), data.end() - back, data.end() - back + std::min<std::size_t>(back, 2000));
    }
    ParseOptions alone = levelOptions(5);
    SpareThreads three(3);
    ParseOptions helped = alone;
    helped.spareThreads = &three;
    std::optional<Bytes> one = encodePackedMember(data, alone);
    std::optional<Bytes> many = encodePackedMember(data, helped);
    ASSERT_TRUE(one && many);
    EXPECT_TRUE(*one == *many);
    EXPECT_LT(one->size(), data.size() * 3 / 4);
    // A thread that comes spare only once the parse is under way may join it: the
    // parse is the same, and the thread is spare again after.
    SpareThreads late(0);
    ParseOptions joined = alone;
    joined.spareThreads = &late;
    std::thread giver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        late.give();
    });
    std::optional<Bytes> lateJoined = encodePackedMember(data, joined);
    giver.join();
    ASSERT_TRUE(lateJoined);
    EXPECT_TRUE(*one == *lateJoined);
    EXPECT_TRUE(late.take());
    testing::MemberRun run;
    checkLevel(run, data, 5, "three segments");
}

TEST(Levels, RoundTripTheCorpusKinds) {
    SFX_NEEDS_SHARED("corpus");
    testing::MemberRun run;
    for (const char* name : {"text.txt", "source.h", "binary.elf", "compressed.gz"}) {
        Bytes data = testing::readSharedFile(std::string("corpus/") + name);
        ASSERT_FALSE(data.empty()) << name;
        data.resize(std::min<std::size_t>(data.size(), 200000));
        for (int level = MIN_LEVEL; level <= MAX_LEVEL; ++level) checkLevel(run, data, level, name);
    }
}

TEST(Levels, HigherLevelsPackTighter) {
    SFX_NEEDS_SHARED("corpus");
    Bytes data = testing::readSharedFile("corpus/text.txt");
    data.resize(std::min<std::size_t>(data.size(), 300000));
    std::size_t fast = encodePackedMember(data, levelOptions(MIN_LEVEL))->size();
    std::size_t standard = encodePackedMember(data, levelOptions(DEFAULT_LEVEL))->size();
    std::size_t tightest = encodePackedMember(data, levelOptions(MAX_LEVEL))->size();
    EXPECT_LT(standard, fast);
    EXPECT_LT(tightest, standard);
}

}  // namespace
}  // namespace sfx::pack
