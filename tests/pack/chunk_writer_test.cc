#include "pack/chunk_writer.h"

#include <gtest/gtest.h>

#include "pack/reference_decoder.h"

namespace sfx::pack {
namespace {

TEST(ChunkWriter, RefusesAParseThatDoesNotDescribeTheData) {
    std::vector<std::uint8_t> data(40000, 7);
    struct Case {
        const char* what;
        std::vector<Sequence> parse;
    };
    const Case cases[] = {
        {"a match before the first byte", {{1, 3, 2}, {39996, 0, 0}}},
        {"distance 0", {{1, 3, 0}, {39996, 0, 0}}},
        {"distance beyond the window", {{32769, 3, 32769}, {7228, 0, 0}}},
        {"a match of one byte", {{1, 1, 1}, {39998, 0, 0}}},
        {"too few bytes", {{39999, 0, 0}}},
        {"a sequence without a match before the last", {{1, 0, 0}, {39999, 0, 0}}},
        {"no sequence at all", {}},
    };
    for (const Case& c : cases) EXPECT_FALSE(writePackedStream(data, c.parse).has_value()) << c.what;
    std::vector<Sequence> valid = {{1, 39999, 1}, {0, 0, 0}};
    EXPECT_TRUE(writePackedStream(data, valid).has_value());
}

// The stream through the reference decoder: its result, and whether it gave the data back.
testing::ReferenceResult decodeBack(const std::vector<std::uint8_t>& data, const PackedStream& stream, bool& same) {
    std::vector<std::uint8_t> buffer(data.size() + stream.bytes.size(), 1);
    std::copy(stream.bytes.begin(), stream.bytes.end(), buffer.begin() + data.size());
    testing::ReferenceResult result =
        testing::ReferenceDecoder(buffer, data.size(), stream.bytes.size(), data.size()).decode(stream.chunkCount);
    same = std::equal(data.begin(), data.end(), buffer.begin());
    return result;
}

TEST(ChunkWriter, CutsMatchesAcrossChunksUpToAParseThatEndsInOne) {
    // Matches longer than a later chunk holds, cut where the chunks end, and no
    // sequence without a match at the end: the last chunk still ends in an empty run.
    std::vector<std::uint8_t> data(100000, 7);
    std::vector<Sequence> parse = {{1, 32769, 1}, {0, 32769, 1}, {0, 32769, 1}, {0, 1692, 1}};
    std::optional<PackedStream> stream = writePackedStream(data, parse);
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(stream->chunkCount, 3u);
    bool same = false;
    EXPECT_EQ(decodeBack(data, *stream, same).error, "");
    EXPECT_TRUE(same);
}

TEST(ChunkWriter, CodesStayWithinTenBits) {
    // Distance classes with Fibonacci counts: unbounded code lengths would reach 15 bits;
    // the fast reader resolves codes of up to 10 bits in one look-up.
    std::vector<Sequence> parse = {{32768, 2, 16385}};
    std::uint32_t a = 1, b = 1;
    for (int symbol = 0; symbol < 16; ++symbol) {
        std::uint32_t distance = symbol < 2 ? 1 + symbol : (1u << (symbol - 1)) + 1;
        for (std::uint32_t i = 0; i < a; ++i) parse.push_back({0, 2, distance});
        std::uint32_t next = a + b;
        a = b;
        b = next;
    }
    std::uint32_t size = 32768;
    for (const Sequence& s : parse) size += s.matchLength;
    parse.push_back({0, 0, 0});
    std::vector<std::uint8_t> data(size, 0);
    std::optional<PackedStream> stream = writePackedStream(data, parse);
    ASSERT_TRUE(stream.has_value());

    bool same = false;
    testing::ReferenceResult result = decodeBack(data, *stream, same);
    ASSERT_EQ(result.error, "");
    EXPECT_TRUE(same);
    EXPECT_EQ(result.longestCode, 10u);  // 15 bits unbounded
}

}  // namespace
}  // namespace sfx::pack
