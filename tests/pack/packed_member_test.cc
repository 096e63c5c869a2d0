#include "pack/packed_member.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "pack/chunk_writer.h"
#include "pack/reference_decoder.h"
#include "pack/test_data.h"
#include "unpack/crc16.h"
#include "unpack/member_header.h"

namespace sfx::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ReferenceDecoder;
using testing::randomBytes;

struct Header {
    std::uint32_t unpackedSize, packedSize;
    std::uint16_t unpackedCrc, packedCrc;
    unsigned margin, chunkCount;
};

Header readHeader(const Bytes& member) {
    unpack::MemberHeader h;
    unpack::readMemberHeader(member, h);
    return {h.unpackedSize, h.packedSize, h.unpackedCrc, h.packedCrc, h.inPlaceMargin, h.chunkCount};
}

// Decodes the member's stream with its packed bytes at the end of a buffer of
// unpackedSize + margin bytes, output from the buffer's start.
std::string decodeInPlace(const Bytes& member, std::size_t margin, Bytes* output = nullptr) {
    Header h = readHeader(member);
    if (margin + h.unpackedSize < h.packedSize) margin = h.packedSize - h.unpackedSize;
    Bytes buffer(h.unpackedSize + margin);
    std::copy(member.begin() + unpack::PACKED_HEADER_SIZE, member.end(), buffer.end() - h.packedSize);
    ReferenceDecoder decoder(buffer, buffer.size() - h.packedSize, h.packedSize, h.unpackedSize);
    std::string error = decoder.decode(h.chunkCount).error;
    if (output) output->assign(buffer.begin(), buffer.begin() + h.unpackedSize);
    return error;
}

// Checks everything the header claims, the limits of every chunk, and the margin:
// it suffices, and one byte less does not.
void checkMember(const Bytes& data, const std::string& what, const ParseOptions& options = {}) {
    SCOPED_TRACE(what);
    std::optional<Bytes> member = encodePackedMember(data, options);
    ASSERT_TRUE(member.has_value());
    ASSERT_GE(member->size(), unpack::PACKED_HEADER_SIZE);
    EXPECT_TRUE(std::equal(member->begin(), member->begin() + 3, unpack::MEMBER_MAGIC));
    EXPECT_EQ((*member)[unpack::HEADER_METHOD], unpack::METHOD_PACKED);
    Header h = readHeader(*member);
    EXPECT_EQ(h.unpackedSize, data.size());
    ASSERT_EQ(h.packedSize, member->size() - unpack::PACKED_HEADER_SIZE);
    EXPECT_EQ(h.unpackedCrc, unpack::updateCrc16(0, data.data(), data.size()));
    EXPECT_EQ(h.packedCrc, unpack::updateCrc16(0, member->data() + unpack::PACKED_HEADER_SIZE, h.packedSize));
    EXPECT_GE(h.chunkCount, 1u);

    // Apart: the packed bytes behind the whole output.
    Bytes buffer(data.size() + h.packedSize);
    std::copy(member->begin() + unpack::PACKED_HEADER_SIZE, member->end(), buffer.begin() + data.size());
    ReferenceDecoder decoder(buffer, data.size(), h.packedSize, data.size());
    testing::ReferenceResult result = decoder.decode(h.chunkCount);
    ASSERT_EQ(result.error, "");
    ASSERT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));

    Bytes output;
    EXPECT_EQ(decodeInPlace(*member, h.margin, &output), "");
    EXPECT_EQ(output, data);
    // Where the packed data is larger than the output plus the margin, the buffer must
    // hold it anyway, and one byte less says nothing.
    if (h.margin > 0 && h.unpackedSize + h.margin - 1 >= h.packedSize) {
        EXPECT_NE(decodeInPlace(*member, h.margin - 1), "");
    }
}

// Words from a small vocabulary: packs well, with matches of every distance.
Bytes textLike(std::size_t size, unsigned seed) {
    static const char* words[] = {"the ", "archive ", "member ", "window ", "chunk ", "of ", "a ",
                                  "packed ", "stream\n", "table ", "bits ", "and "};
    std::mt19937 random(seed);
    Bytes data;
    while (data.size() < size) {
        const char* w = words[random() % std::size(words)];
        data.insert(data.end(), w, w + std::strlen(w));
        if (random() % 7 == 0) data.push_back(static_cast<std::uint8_t>(random()));
    }
    data.resize(size);
    return data;
}

Bytes corpusFile(const char* name, std::size_t size) {
    std::ifstream in(std::string(SFX_SHARED_DIR) + "/corpus/" + name, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), {});
    if (data.size() > size) data.resize(size);
    return data;
}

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

TEST(PackedMember, RoundTripsAroundTheWindowMarks) {
    const std::size_t sizes[] = {1, 2, 3, 0xBFFF, 0xC000, 0xC001, 0xEFFF, 0xF000, 0xF001, 0x10001, 300000};
    for (std::size_t size : sizes) {
        checkMember(randomBytes(size, static_cast<unsigned>(size)), "random " + std::to_string(size));
        checkMember(textLike(size, static_cast<unsigned>(size)), "text " + std::to_string(size));
        checkMember(Bytes(size, 0x5A), "run " + std::to_string(size));
    }
}

TEST(PackedMember, RoundTripsTheCorpusKinds) {
    for (const char* name : {"text.txt", "source.h", "binary.elf", "compressed.gz"}) {
        Bytes data = corpusFile(name, 1 << 20);
        ASSERT_FALSE(data.empty()) << name;
        checkMember(data, name);
    }
}

TEST(PackedMember, TheOptimalParseRoundTripsAndPacksTighter) {
    for (const char* name : {"text.txt", "binary.elf", "compressed.gz"}) {
        Bytes data = corpusFile(name, 300000);
        checkMember(data, std::string("optimal ") + name, OPTIMAL_PARSE);
        if (std::string(name) != "compressed.gz") {
            EXPECT_LT(encodePackedMember(data, OPTIMAL_PARSE)->size(), encodePackedMember(data)->size()) << name;
        }
    }
    for (std::size_t size : {0, 1, 2, 0xC001, 0x10001}) {
        checkMember(textLike(size, 8), "optimal text " + std::to_string(size), OPTIMAL_PARSE);
        checkMember(Bytes(size, 1), "optimal run " + std::to_string(size), OPTIMAL_PARSE);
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

TEST(PackedMember, LongMatchesAreCutToFitTheOutputWindow) {
    // A long run and a long repeat: matches longer than any later chunk can hold.
    Bytes data = randomBytes(1000, 3);
    data.resize(200000, 0);
    Bytes repeat(data.begin(), data.begin() + 30000);
    for (int i = 0; i < 4; ++i) data.insert(data.end(), repeat.begin(), repeat.end());
    checkMember(data, "long matches");
}

// The chunks' outputs and inputs as the reference decoder counts them.
testing::ReferenceResult chunkSizes(const Bytes& data) {
    Bytes member = *encodePackedMember(data);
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
    EXPECT_TRUE(encodePackedMember(zeros).has_value());
}

}  // namespace
}  // namespace sfx::pack
