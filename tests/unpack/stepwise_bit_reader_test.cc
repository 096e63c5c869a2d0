#include "unpack/stepwise_bit_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace sfx::unpack {
namespace {

struct Step {
    enum Kind { Start, Read, Literal, Realign } kind;
    int n;  // bits to read, or literal bytes
    std::uint16_t result, low, highValid;
    int count;
    std::uint32_t position;
};

// The format's worked example: two reads, a literal run of 3 bytes, the
// realignment, the rest of the word before the run, and the word behind it.
TEST(BitReader, WorkedExample) {
    std::vector<std::uint8_t> window = {0x34, 0x12, 0x41, 0x42, 0x43, 0x78, 0x56, 0xBC, 0x9A, 0, 0, 0};
    const Step steps[] = {
        {Step::Start, 0, 0, 0x1234, 0, 0, 0},        {Step::Read, 2, 0x0, 0x448D, 0x1090, 14, 2},
        {Step::Read, 5, 0xD, 0x8224, 0x084, 9, 2},   {Step::Literal, 3, 0, 0x8224, 0x084, 9, 5},
        {Step::Realign, 0, 0, 0xF024, 0x0AC, 9, 5},  {Step::Read, 9, 0x24, 0x5678, 0, 0, 5},
        {Step::Read, 4, 0x8, 0xC567, 0x9AB, 12, 7},
    };
    BitReader r;
    for (const Step& step : steps) {
        SCOPED_TRACE(&step - steps);
        switch (step.kind) {
            case Step::Start: startBits(r, window.data()); break;
            case Step::Read: EXPECT_EQ(readBits(r, window.data(), step.n), step.result); break;
            case Step::Literal: r.position += static_cast<std::uint32_t>(step.n); break;
            case Step::Realign: realignBits(r, window.data()); break;
        }
        EXPECT_EQ(r.low, step.low);
        EXPECT_EQ(r.high & ((1u << r.count) - 1), step.highValid);
        EXPECT_EQ(r.count, step.count);
        EXPECT_EQ(r.position, step.position);
    }
}

TEST(BitReader, ReadsAtTheWordEdges) {
    std::vector<std::uint8_t> window = {0xCD, 0xAB, 0x34, 0x12, 0x78, 0x56, 0, 0};
    BitReader r;
    startBits(r, window.data());
    // 16 bits with count 0: all of low; the next word becomes low, count stays 0.
    EXPECT_EQ(readBits(r, window.data(), 16), 0xABCD);
    EXPECT_EQ(r.low, 0x1234);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.position, 2u);
    // A read of exactly `count` bits loads nothing and leaves count at 0.
    EXPECT_EQ(readBits(r, window.data(), 4), 0x4);
    EXPECT_EQ(r.count, 12);
    EXPECT_EQ(readBits(r, window.data(), 12), 0x123);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.position, 4u);
    EXPECT_EQ(r.low, 0x5678);
}

TEST(BitReader, RealignWithNothingPendingTakesTheWordBehindTheLiterals) {
    // One word read whole, then a literal run of odd length: the next word starts at
    // an odd offset.
    std::vector<std::uint8_t> window = {0x01, 0x00, 'x', 'y', 'z', 0xEF, 0xBE, 0, 0, 0};
    BitReader r;
    startBits(r, window.data());
    readBits(r, window.data(), 16);
    ASSERT_EQ(r.count, 0);
    r.position += 3;
    realignBits(r, window.data());
    EXPECT_EQ(r.low, 0xBEEF);
    EXPECT_EQ(readBits(r, window.data(), 16), 0xBEEF);
}

}  // namespace
}  // namespace sfx::unpack
