#include "pack/packed_member.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "pack/chunk_writer.h"
#include "pack/lazy_parse.h"
#include "pack/levels.h"
#include "pack/member_checks.h"
#include "pack/test_data.h"
#include "support/shared_files.h"
#include "unpack/windows.h"

namespace sfx::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::Header;
using testing::ReferenceDecoder;
using testing::checkMember;
using testing::randomBytes;
using testing::readHeader;
using testing::textLike;

TEST(PackedMember, EmptyDataIsOneChunkWithOneEmptyRun) {
    std::optional<Bytes> member = encodePackedMember({});
    ASSERT_TRUE(member.has_value());
    Header h = readHeader(*member);
    EXPECT_EQ(h.unpackedSize, 0u);
    EXPECT_EQ(h.chunkCount, 1u);
    EXPECT_EQ(h.margin, 0u);
    EXPECT_EQ(h.unpackedCrc, 0);
    checkMember({}, "empty");
}

TEST(PackedMember, TheOptimalParseRoundTripsAndPacksTighter) {
    for (std::size_t size : {0, 1, 2, 0xC001, 0x10001}) {
        checkMember(textLike(size, 8), "optimal text " + std::to_string(size), OPTIMAL_PARSE);
        checkMember(Bytes(size, 1), "optimal run " + std::to_string(size), OPTIMAL_PARSE);
    }
    SFX_NEEDS_SHARED("corpus");
    for (const char* name : {"text.txt", "binary.elf", "compressed.gz"}) {
        Bytes data = testing::readSharedFile(std::string("corpus/") + name);
        ASSERT_FALSE(data.empty()) << name;
        data.resize(std::min<std::size_t>(data.size(), 300000));
        checkMember(data, std::string("optimal ") + name, OPTIMAL_PARSE);
        if (std::string(name) != "compressed.gz") {
            EXPECT_LT(encodePackedMember(data, OPTIMAL_PARSE)->size(), encodePackedMember(data)->size()) << name;
        }
    }
}

TEST(PackedMember, MarginCoversATailThatDoesNotPack) {
    // Matches early, then random bytes that cost more than they hold: the output
    // catches up with the packed bytes unless the buffer has room beyond the output.
    Bytes data = textLike(200000, 1);
    Bytes tail = randomBytes(100000, 2);
    data.insert(data.end(), tail.begin(), tail.end());
    std::optional<Bytes> member = encodePackedMember(data);
    ASSERT_TRUE(member.has_value());
    EXPECT_GT(readHeader(*member).margin, 0u);
    checkMember(data, "text, then random");
}

TEST(PackedMember, KeepsTheMarginWithinItsByte) {
    // A match at the start, then megabytes that do not pack: with that match the
    // margin is the whole tail's overhead, beyond a byte; literals alone need none.
    Bytes data = textLike(4000, 4);
    Bytes tail = randomBytes(2500000, 5);
    data.insert(data.end(), tail.begin(), tail.end());
    std::optional<PackedStream> withMatches = writePackedStream(data, parseLazy(data));
    ASSERT_TRUE(withMatches.has_value());
    EXPECT_GT(withMatches->inPlaceMargin, 255u);
    checkMember(data, "text, then megabytes of random");
}

TEST(PackedMember, AMarginOfTheByteIsKeptAndOneBeyondIsNot) {
    // Text, then random bytes whose length sets the margin of level 1's parse: 254, the
    // last a byte holds (the margin is a whole number of words here), and 256, which
    // would read as 0. That stream gives way to literals alone, which need none.
    struct Edge { std::size_t tail; std::uint64_t margin; bool kept; };
    const Edge edges[] = {{1308500, 254, true}, {1310000, 256, false}};
    const ParseOptions fast = levelOptions(1);
    for (const Edge& e : edges) {
        SCOPED_TRACE(e.tail);
        Bytes data = textLike(2000, 4);
        Bytes tail = randomBytes(e.tail, 1);
        data.insert(data.end(), tail.begin(), tail.end());
        std::optional<PackedStream> stream = writePackedStream(data, parse(data, fast));
        ASSERT_TRUE(stream.has_value());
        ASSERT_EQ(stream->inPlaceMargin, e.margin);  // the fixture still stands at the edge
        std::optional<Bytes> member = encodePackedMember(data, fast);
        ASSERT_TRUE(member.has_value());
        EXPECT_EQ(readHeader(*member).margin, e.kept ? e.margin : 0u);
        EXPECT_EQ(member->size() - unpack::PACKED_HEADER_SIZE == stream->bytes.size(), e.kept);
        checkMember(data, "at the margin's edge", fast);
    }
}

TEST(PackedMember, LongMatchesAreCutToFitTheOutputWindow) {
    // A long run and a long repeat: matches longer than any later chunk can hold.
    Bytes data = randomBytes(1000, 3);
    data.resize(200000, 0);
    Bytes repeat(data.begin(), data.begin() + 30000);
    for (int i = 0; i < 4; ++i) data.insert(data.end(), repeat.begin(), repeat.end());
    checkMember(data, "long matches");
}

// The chunks' outputs and inputs as the reference decoder counts them. The lazy parse
// ends its matches where the chunks can end exactly; the optimal parse's may leave a
// byte or two, since a cut match keeps at least 2 bytes on each side.
testing::ReferenceResult chunkSizes(const Bytes& data) {
    Bytes member = *encodePackedMember(data, ParseOptions{});
    Header h = readHeader(member);
    Bytes buffer(data.size() + h.packedSize);
    std::copy(member.begin() + unpack::PACKED_HEADER_SIZE, member.end(), buffer.begin() + data.size());
    return ReferenceDecoder(buffer, data.size(), h.packedSize, data.size()).decode(h.chunkCount);
}

TEST(PackedMember, ChunksGrowToTheWindowLimits) {
    // Data that packs: the first chunk fills the output window up to 0xFFFF, each later
    // one from the flushed position 0x8000 up to 0xFFFF again.
    testing::ReferenceResult text = chunkSizes(textLike(300000, 6));
    ASSERT_EQ(text.error, "");
    ASSERT_GE(text.chunkOutputs.size(), 3u);
    EXPECT_EQ(text.chunkOutputs[0], 0xFFFFu);
    EXPECT_EQ(text.chunkOutputs[1], 0x7FFFu);
    // Data that does not pack: each chunk takes its input right up to 0x8000 bytes.
    testing::ReferenceResult random = chunkSizes(randomBytes(300000, 6));
    ASSERT_EQ(random.error, "");
    ASSERT_GE(random.chunkInputs.size(), 3u);
    for (std::size_t i = 0; i + 1 < random.chunkInputs.size(); ++i) EXPECT_EQ(random.chunkInputs[i], 0x8000u) << i;
    // And no chance match breaks it: one literal run a chunk.
    for (std::uint32_t runs : random.runCounts) EXPECT_EQ(runs, 1u);
}

// A chunk planned from where the reader's output position stands: a flush between
// chunks sets it back to 0x8000 only when it has reached OUTPUT_FLUSH_MARK. Zeros, then
// random bytes: the first chunk takes 0x8000 bytes of input and ends wherever the zeros
// put it, so a lead of zeros chosen by the byte ends it just below the mark and at it.
// An encoder that plans against another mark either overruns the window in the next
// chunk or leaves it short of both of its limits.
TEST(PackedMember, ChunksArePlannedAgainstTheReadersFlushMark) {
    auto withLead = [](std::size_t lead) {
        Bytes data(lead, 0);
        Bytes tail = randomBytes(0x20000, 7);
        data.insert(data.end(), tail.begin(), tail.end());
        return data;
    };
    const std::size_t probe = 0x4000;
    testing::ReferenceResult probed = chunkSizes(withLead(probe));
    ASSERT_EQ(probed.error, "");
    ASSERT_GE(probed.chunkOutputs.size(), 2u);
    ASSERT_LT(probed.chunkOutputs[0], unpack::OUTPUT_FLUSH_MARK - 2);
    const std::size_t guess = probe + (unpack::OUTPUT_FLUSH_MARK - probed.chunkOutputs[0]);

    // Leads around the guess, until the first chunk ends past the mark.
    std::set<std::uint32_t> firstEnds;
    for (std::size_t lead = guess - 32; lead < guess + 32; ++lead) {
        SCOPED_TRACE("zeros " + std::to_string(lead));
        Bytes data = withLead(lead);
        testing::ReferenceResult result = chunkSizes(data);
        ASSERT_EQ(result.error, "");
        if (result.chunkOutputs[0] + 2 < unpack::OUTPUT_FLUSH_MARK) continue;
        if (result.chunkOutputs[0] > unpack::OUTPUT_FLUSH_MARK + 1) break;
        firstEnds.insert(result.chunkOutputs[0]);
        // Every chunk but the last is full: its output reaches 0xFFFF in the window, or
        // its input reaches 0x8000 bytes within a token.
        std::uint32_t position = 0;
        for (std::size_t i = 0; i + 1 < result.chunkOutputs.size(); ++i) {
            position += result.chunkOutputs[i];
            EXPECT_TRUE(position == 0xFFFF || result.chunkInputs[i] + 16 >= 0x8000)
                << "chunk " << i << " ends at " << position << " with " << result.chunkInputs[i] << " bytes in";
            if (position >= unpack::OUTPUT_FLUSH_MARK) position = 0x8000;
        }
        testing::MemberRun run;
        testing::expectRoundTrip(run, data, "zeros " + std::to_string(lead));
    }
    // The first chunk did end right below the mark and right at it.
    EXPECT_TRUE(firstEnds.count(unpack::OUTPUT_FLUSH_MARK - 1) && firstEnds.count(unpack::OUTPUT_FLUSH_MARK));
}

// A 6-byte repeat 900 bytes back in random data saves some 28 bits, but costs a match
// to decode and breaks a long literal run in two.
TEST(PackedMember, AChanceMatchDoesNotBreakALongLiteralRun) {
    Bytes data = randomBytes(2000, 11);
    std::copy(data.begin() + 100, data.begin() + 106, data.begin() + 1000);
    auto takesRepeat = [&](const ParseOptions& options) {
        std::uint64_t at = 0;
        for (const Sequence& s : parse(data, options)) {
            at += s.literalLength;
            if (s.matchLength >= 6 && at <= 1000 && at + s.matchLength >= 1006) return true;
            at += s.matchLength;
        }
        return false;
    };
    ParseOptions lazyFree;
    lazyFree.runBreakCost = 0;
    ParseOptions optimalCosted = OPTIMAL_PARSE;
    optimalCosted.matchCost = ParseOptions{}.matchCost;
    optimalCosted.runBreakCost = ParseOptions{}.runBreakCost;
    struct Case {
        const char* what;
        ParseOptions options;
        bool taken;
    };
    const Case cases[] = {
        {"default", {}, false},
        {"lazy, no cost for a broken run", lazyFree, true},
        {"optimal", OPTIMAL_PARSE, true},
        {"optimal with the default costs", optimalCosted, false},
    };
    for (const Case& c : cases) EXPECT_EQ(takesRepeat(c.options), c.taken) << c.what;
}

TEST(PackedMember, AHigherMatchCostGivesFewerTokens) {
    Bytes data = textLike(200000, 12);
    for (ParseOptions options : {ParseOptions{}, OPTIMAL_PARSE}) {
        std::size_t before = SIZE_MAX;
        for (int cost : {0, 4, 16}) {
            options.matchCost = cost;
            std::size_t tokens = parse(data, options).size();
            EXPECT_LT(tokens, before) << cost;
            before = tokens;
            checkMember(data, "match cost " + std::to_string(cost), options);
        }
    }
}

TEST(PackedMember, RefusesDataThatNeedsMoreThan255Chunks) {
    // Random data fills a chunk's input with about 32 KB of literal bytes.
    EXPECT_FALSE(encodePackedMember(randomBytes(255 * 0x8000, 5)).has_value());
    Bytes zeros(255 * 0x7FFF + 0x8000 + 1, 0);  // after the first chunk at most 0x7FFF bytes a chunk
    EXPECT_FALSE(encodePackedMember(zeros).has_value());
    zeros.resize(zeros.size() - 1);
    EXPECT_TRUE(encodePackedMember(zeros, ParseOptions{}).has_value());  // every chunk full, as chunkSizes says
}

}  // namespace
}  // namespace sfx::pack
