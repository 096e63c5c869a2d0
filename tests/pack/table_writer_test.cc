#include "pack/table_writer.h"

#include <gtest/gtest.h>

namespace sfx::pack {
namespace {

double kraftSum(const CodeLengths& lengths) {
    double sum = 0;
    for (auto l : lengths)
        if (l) sum += 1.0 / (1u << l);
    return sum;
}

TEST(CodeTable, AssignsCanonicalCodesInStreamOrder) {
    // The lengths 2, 1, 3, 3: symbol 1 is the bit 0, symbol 0 the bits 1, 0, symbol 2
    // the bits 1, 1, 0 and symbol 3 the bits 1, 1, 1; first bit in bit 0.
    CodeTable table = makeCodeTable({2, 1, 3, 3});
    EXPECT_EQ(table.codes[0], 1);
    EXPECT_EQ(table.codes[1], 0);
    EXPECT_EQ(table.codes[2], 3);
    EXPECT_EQ(table.codes[3], 7);
    EXPECT_EQ(table.transmittedSymbols(), 4);
}

TEST(CodeTable, TransmitsTheCountThenFourBitLengthsUpToTheLastUsedSymbol) {
    SymbolCounts counts{};
    counts[5] = 9;  // one used symbol: the single 1-bit code 0
    CodeTable table = makeCodeTable(buildCodeLengths(counts));
    EXPECT_EQ(table.lengths[5], 1);
    EXPECT_EQ(table.codes[5], 0);
    BitWriter writer;
    writeTable(writer, table);
    writeValue(writer, table, 17);  // symbol 5, then the 4 bits below its leading 1
    // 5 bits of count 6, lengths 0 0 0 0 0 1, the code bit 0, the extra bits 0001.
    std::uint64_t expected = 6 | 1ull << (5 + 20) | 0ull << 29 | 1ull << 30;
    auto bytes = std::move(writer).finish(false);
    ASSERT_EQ(bytes.size(), 6u);
    std::uint64_t got = 0;
    for (int w = 0; w < 3; ++w) got |= std::uint64_t(bytes[2 * w] | bytes[2 * w + 1] << 8) << (16 * w);
    EXPECT_EQ(got, expected);
}

TEST(CodeLengths, AreOptimalWithinTheLimit) {
    struct Case {
        SymbolCounts counts;
        int limit;
        CodeLengths expected;
    };
    const Case cases[] = {
        {{1, 1, 2, 4, 8}, 15, {4, 4, 3, 2, 1}},
        {{1, 1, 2, 4, 8}, 3, {3, 3, 3, 3, 1}},
        {{0, 3, 0, 3}, 15, {0, 1, 0, 1}},
        {{}, 15, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(buildCodeLengths(c.counts, c.limit), c.expected) << c.limit;
}

TEST(CodeLengths, StayWithinFifteenBitsForSixteenSkewedSymbols) {
    // Fibonacci counts drive an unlimited code to its deepest shape.
    SymbolCounts counts{};
    std::uint32_t a = 1, b = 1;
    for (int s = 0; s < MAX_SYMBOLS; ++s) {
        counts[s] = a;
        std::uint32_t next = a + b;
        a = b;
        b = next;
    }
    for (int limit : {15, 9, 4}) {
        CodeLengths lengths = buildCodeLengths(counts, limit);
        EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), limit);
        EXPECT_EQ(kraftSum(lengths), 1.0) << limit;  // complete: the reader never misses
    }
}

TEST(ValueClasses, FollowTheLeadingBit) {
    struct Case {
        std::uint32_t value;
        int symbol;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {7, 3}, {16384, 15}, {32767, 15}};
    for (const Case& c : cases) {
        EXPECT_EQ(valueSymbol(c.value), c.symbol) << c.value;
        EXPECT_EQ(extraBits(c.symbol), c.symbol < 2 ? 0 : c.symbol - 1);
    }
}

}  // namespace
}  // namespace sfx::pack
