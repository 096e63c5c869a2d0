#include "common/crc32c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace sfx::common {
namespace {

// Both forms against the check value, and against each other over every length up to
// a few words and every start within a word, continued from a running value.
TEST(Crc32cTest, BothFormsGiveTheSameValues) {
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(updateCrc32c(0, check, 9), 0xE3069283u);
    EXPECT_EQ(updateCrc32cSliced(0, check, 9), 0xE3069283u);

    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(4096);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    for (std::size_t start = 0; start < 8; ++start)
        for (std::size_t length = 0; length < 40; ++length) {
            const std::uint32_t running = updateCrc32cSliced(0, bytes.data() + 100, 13);
            EXPECT_EQ(updateCrc32c(running, bytes.data() + start, length),
                      updateCrc32cSliced(running, bytes.data() + start, length))
                << "start " << start << ", length " << length;
        }
    EXPECT_EQ(updateCrc32c(0, bytes.data(), bytes.size()), updateCrc32cSliced(0, bytes.data(), bytes.size()));
}

// Long runs go in stretches side by side, joined afterwards: lengths around three
// short and three long stretches, and runs of several of each, give the same values.
TEST(Crc32cTest, LongRunsGiveTheSameValuesAsTheSlicedForm) {
    std::mt19937 random(11);
    std::vector<std::uint8_t> bytes(3 * 4096 * 3 + 3 * 256 * 2 + 64);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const std::size_t lengths[] = {767, 768, 769, 775, 776, 1535, 1536, 1537, 2 * 768 + 7,
                                   12287, 12288, 12289, 12288 + 768, 2 * 12288 + 2 * 768 + 15, bytes.size() - 3};
    for (std::size_t length : lengths)
        for (std::size_t start : {0, 3}) {
            const std::uint32_t running = updateCrc32cSliced(0, bytes.data() + 50, 9);
            EXPECT_EQ(updateCrc32c(running, bytes.data() + start, length),
                      updateCrc32cSliced(running, bytes.data() + start, length))
                << "start " << start << ", length " << length;
        }
}

}  // namespace
}  // namespace sfx::common
