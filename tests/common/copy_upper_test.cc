// copyUpper, the one copy through which tokens and names reach a buffer.
#include "common/copy_upper.h"

#include <gtest/gtest.h>

#include <vector>

namespace sfx::common {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(CopyUpper, LowersEveryByteFromSixtyOneAndCutsAtControlBytes) {
    Bytes source = {'a', 'z', '{', '|', 0x7F, 0x80, 0xFF, '`', 'A', '\t', 'B'};
    Bytes target(20, 0xEE);
    CopyResult copy = copyUpper(source, target);
    EXPECT_TRUE(copy.fits);
    EXPECT_EQ(copy.length, 9u);
    EXPECT_EQ(Bytes(target.begin(), target.begin() + 10),
              (Bytes{'A', 'Z', '[', '\\', 0x5F, 0x60, 0xDF, '`', 'A', 0}));
}

}  // namespace
}  // namespace sfx::common
