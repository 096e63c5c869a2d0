#include "unpack/crc16.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "stream_writer.h"

namespace sfx::unpack {
namespace {

TEST(Crc16, CheckValueOfTheArcCrc) {
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(updateCrc16Bytewise(0, digits, 9), 0xBB3D);
    EXPECT_EQ(updateCrc16(0, digits, 9), 0xBB3D);
    EXPECT_EQ(updateCrc16(0x1234, digits, 0), 0x1234);
    EXPECT_EQ(testing::crc16Bitwise(digits, 9), 0xBB3D);
}

// Every form gives the byte-wise value, for every length around the block sizes of
// the folding and slicing paths, at every alignment, from any running value, and
// when a long block is split at any point.
TEST(Crc16, FastFormsEqualTheBytewiseTable) {
    std::mt19937 rng(11);
    std::vector<std::uint8_t> data(70000);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 600; ++n) lengths.push_back(n);
    for (std::size_t n : {1023u, 1024u, 1025u, 4095u, 61440u, 65536u}) lengths.push_back(n);
    for (std::size_t length : lengths)
        for (std::size_t offset = 0; offset < 16; offset += (length > 600 ? 5 : 1)) {
            std::uint16_t start = static_cast<std::uint16_t>(rng());
            std::uint16_t expected = updateCrc16Bytewise(start, data.data() + offset, length);
            ASSERT_EQ(updateCrc16(start, data.data() + offset, length), expected) << length << " at " << offset;
            ASSERT_EQ(updateCrc16Sliced(start, data.data() + offset, length), expected) << length << " at " << offset;
        }
    std::uint16_t whole = updateCrc16(0, data.data(), data.size());
    for (std::size_t cut : {1u, 127u, 128u, 129u, 4000u, 69999u})
        EXPECT_EQ(updateCrc16(updateCrc16(0, data.data(), cut), data.data() + cut, data.size() - cut), whole);
    EXPECT_EQ(whole, testing::crc16Bitwise(data.data(), data.size()));
}

// The copy with its CRC gives updateCrc16's value and exactly the bytes, and writes
// nothing outside them, for lengths around each form's blocks and at odd alignments.
TEST(Crc16, CopyWithCrc16CopiesAndGivesTheSameValue) {
    std::mt19937 rng(12);
    std::vector<std::uint8_t> data(70000);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    for (std::size_t length : {0u, 1u, 7u, 8u, 255u, 256u, 257u, 511u, 512u, 513u, 767u, 768u, 4095u, 49152u, 61440u})
        for (std::size_t from : {0u, 3u})
            for (std::size_t to : {0u, 5u, 16u}) {
                std::vector<std::uint8_t> out(length + 64, 0xA5);
                std::uint16_t start = static_cast<std::uint16_t>(rng());
                std::uint16_t crc = copyWithCrc16(start, data.data() + from, out.data() + to, length);
                SCOPED_TRACE(std::to_string(length) + " from " + std::to_string(from) + " to " + std::to_string(to));
                ASSERT_EQ(crc, updateCrc16Bytewise(start, data.data() + from, length));
                ASSERT_TRUE(std::equal(out.begin() + to, out.begin() + to + length, data.begin() + from));
                for (std::size_t i = 0; i < out.size(); ++i) {
                    if (i < to || i >= to + length) {
                        ASSERT_EQ(out[i], 0xA5) << i;
                    }
                }
            }
}

}  // namespace
}  // namespace sfx::unpack
