#include "common/byte_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace sfx::common {
namespace {

using Bytes = std::vector<std::uint8_t>;

// High byte first, a 32-bit value as its high word then its low word; values with the
// top bit set stay unsigned.
TEST(ByteOrder, BigEndianFieldsWhereTheyLie) {
    const Bytes bytes = {0x00, 0x12, 0x34, 0xFE, 0xDC, 0xBA, 0x98, 0xFF};
    EXPECT_EQ(readBe16(bytes, 1), 0x1234);
    EXPECT_EQ(readBe16(bytes, 6), 0x98FF);
    EXPECT_EQ(readBe32(bytes, 3), 0xFEDCBA98u);
    EXPECT_EQ(readBe32(bytes, 0), 0x001234FEu);

    Bytes written(8, 0);
    writeBe16(written, 1, 0x1234);
    writeBe32(written, 3, 0xFEDCBA98u);
    writeBe16(written, 6, 0x98FF);  // over the low byte of the BE32
    EXPECT_EQ(written, bytes);

    Bytes appended = {0x00};
    appendBe16(appended, 0x1234);
    appendBe32(appended, 0xFEDCBA98u);
    EXPECT_EQ(appended, Bytes(bytes.begin(), bytes.begin() + 7));
}

}  // namespace
}  // namespace sfx::common
