/*
 * Checks how code lengths become the entries of a Huffman table, and how those entries turn bits
 * back into values. Most tests write a count and lengths as bits, let the table reader take them
 * in and compare the entries in order; one passes lengths straight to the assignment and compares
 * with a separate code table. A table keeps its contents between transmissions, so several tests
 * send a second one into the same table to see what it replaces.
 */
#include "unpack/huffman_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "stream_writer.h"

namespace sfx::unpack {
namespace {

struct EntryCase {
    std::uint16_t mask, code;
    std::uint8_t symbol, length;
};

// Compares from entry 0 up to the size of `expected` and says nothing about entries behind that,
// so the tests check validEntries separately.
void expectEntries(const HuffmanTable& table, std::vector<EntryCase> expected) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table.entries[i].mask, expected[i].mask);
        EXPECT_EQ(table.entries[i].code, expected[i].code);
        EXPECT_EQ(table.entries[i].symbol, expected[i].symbol);
        EXPECT_EQ(table.entries[i].length, expected[i].length);
    }
}

// Reads one transmission (count and lengths) written by the test's writer.
bool receive(HuffmanTable& table, std::uint32_t count, std::vector<int> lengths) {
    testing::StreamWriter w;
    w.bits(count, 5);
    for (int l : lengths) w.bits(static_cast<std::uint32_t>(l), 4);
    // The reader loads 16-bit words ahead of the bits it hands out, so zero bits follow the
    // lengths to give it something to load.
    w.bits(0, 32);
    BitReader r;
    startBits(r, w.bytes.data());
    return readHuffmanTable(r, w.bytes.data(), table);
}

TEST(HuffmanTable, CanonicalCodesInAssignmentOrder) {
    HuffmanTable t;
    ASSERT_TRUE(receive(t, 4, {2, 1, 3, 3}));
    // By length and then symbol, the codes are 0 for symbol 1, 10 for symbol 0, 110 and 111 for
    // symbols 2 and 3. Entries hold them with the first bit lowest, so 10 becomes 1 and 110
    // becomes 3.
    expectEntries(t, {{1, 0, 1, 1}, {3, 1, 0, 2}, {7, 3, 2, 3}, {7, 7, 3, 3}});
    EXPECT_EQ(t.validEntries, 4);
}

TEST(HuffmanTable, OneSymbolHasTheCodeZero) {
    HuffmanTable t;
    ASSERT_TRUE(receive(t, 3, {0, 0, 1}));
    expectEntries(t, {{1, 0, 2, 1}});
    EXPECT_EQ(t.validEntries, 1);
}

TEST(HuffmanTable, UnusedSymbolKeepsTheNumbersBehindIt) {
    HuffmanTable t;
    ASSERT_TRUE(receive(t, 3, {1, 0, 1}));
    expectEntries(t, {{1, 0, 0, 1}, {1, 1, 2, 1}});
}

TEST(HuffmanTable, CountZeroKeepsEverythingAndFewerSymbolsOverwriteOnlyTheFirst) {
    HuffmanTable t;
    ASSERT_TRUE(receive(t, 4, {2, 1, 3, 3}));
    ASSERT_TRUE(receive(t, 2, {1, 1}));
    // The first two entries are new; the two behind them keep their old codes.
    expectEntries(t, {{1, 0, 0, 1}, {1, 1, 1, 1}, {7, 3, 2, 3}, {7, 7, 3, 3}});
    EXPECT_EQ(t.validEntries, 2);
    ASSERT_TRUE(receive(t, 0, {}));
    expectEntries(t, {{1, 0, 0, 1}, {1, 1, 1, 1}, {7, 3, 2, 3}, {7, 7, 3, 3}});
    EXPECT_EQ(t.validEntries, 2);
}

TEST(HuffmanTable, CountAboveSixteenIsRefusedAndChangesNothing) {
    HuffmanTable t;
    ASSERT_TRUE(receive(t, 4, {2, 1, 3, 3}));
    // 17 still fits the 5-bit count field, so the refusal comes from a check of the count and not
    // from a value cut to fewer bits.
    EXPECT_FALSE(receive(t, 17, std::vector<int>(17, 1)));
    expectEntries(t, {{1, 0, 1, 1}, {3, 1, 0, 2}, {7, 3, 2, 3}, {7, 7, 3, 3}});
    EXPECT_EQ(t.validEntries, 4);
}

// Any lengths, colliding ones included: the codes of a plain running accumulator,
// in order of length and then symbol.
TEST(HuffmanTable, CodesOfAnyLengthsFollowTheRunningAccumulator) {
    std::uint32_t seed = 5;
    // The unsigned product wraps at 32 bits, and the fixed seed makes each run test the same
    // lengths. The upper half is used because the low bits of such a generator repeat quickly.
    auto next = [&] { return seed = seed * 1103515245 + 12345, seed >> 16; };
    for (int round = 0; round < 2000; ++round) {
        int n = 1 + static_cast<int>(next() % 16);
        std::vector<int> lengths(static_cast<std::size_t>(n));
        std::uint8_t raw[16];
        for (int s = 0; s < n; ++s) raw[s] = static_cast<std::uint8_t>(lengths[s] = static_cast<int>(next() % 16));
        HuffmanTable t;
        assignCodes(t, raw, n);
        testing::CodeTable reference(lengths);
        // Entries lie in order of assignment while the reference codes are indexed by symbol, so
        // `i` advances only when a symbol with a length is found.
        int i = 0;
        for (int length = 1; length <= 15; ++length)
            for (int s = 0; s < n; ++s)
                if (lengths[s] == length) {
                    ASSERT_EQ(t.entries[i].symbol, s);
                    ASSERT_EQ(t.entries[i].length, length);
                    ASSERT_EQ(t.entries[i].code, reference.codes[s]);
                    ASSERT_EQ(t.entries[i].mask, (1u << length) - 1);
                    ++i;
                }
        // Symbols of length 0 get no entry; if all lengths are 0, the loops compare nothing and
        // this expects 0.
        ASSERT_EQ(t.validEntries, i);
    }
}

TEST(HuffmanTable, DecodeValueTakesCodeAndExtraBits) {
    HuffmanTable t;
    ASSERT_TRUE(receive(t, 16, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    // Symbol 1 (code 0) is the value 1; symbol 15 (code 1) takes 14 extra bits.
    testing::StreamWriter w;
    w.bits(0, 1);
    w.bits(1, 1);
    w.bits(0x2ABC, 14);
    w.bits(1, 1);  // symbol 15 again, then a code that matches nothing below
    w.bits(0, 14);
    w.bits(0, 32);
    BitReader r;
    startBits(r, w.bytes.data());
    std::uint16_t v = 0;
    ASSERT_TRUE(decodeValue(r, w.bytes.data(), t, v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(decodeValue(r, w.bytes.data(), t, v));
    // Symbol s above 0 stands for 1 << (s - 1) plus s - 1 extra bits: 0x4000 with 0x2ABC gives
    // 0x6ABC.
    EXPECT_EQ(v, 0x4000 | 0x2ABC);
    ASSERT_TRUE(decodeValue(r, w.bytes.data(), t, v));
    EXPECT_EQ(v, 0x4000);

    // An incomplete set: the one code 0 of symbol 3; the bit 1 matches no entry.
    ASSERT_TRUE(receive(t, 4, {0, 0, 0, 2}));
    std::uint8_t ones[8] = {0xFF, 0xFF, 0xFF, 0xFF};
    startBits(r, ones);
    // Entry 1 still holds the code 1 of symbol 15 from the table before, which would match these
    // bits. The result is false only if the search stops at validEntries, now 1.
    EXPECT_FALSE(decodeValue(r, ones, t, v));
}

}  // namespace
}  // namespace sfx::unpack
