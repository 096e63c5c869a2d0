#include "pack/chunk_writer.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace sfx::pack
