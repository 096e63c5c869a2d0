/*
 * Checks member headers in both directions: bytes are read into a MemberHeader, and the fields are
 * written back and compared with the same bytes. The method byte decides the length, 18 bytes for
 * a packed header and 8 for a stored one. Cut and bad headers are read only, to see which fields
 * they leave set.
 */
#include "unpack/member_header.h"

#include <gtest/gtest.h>

#include <vector>

namespace sfx::unpack {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Numbers lie with the high byte first: bytes 4 to 7 give the unpacked size 0x00012345, bytes 8 to
// 11 the packed size 0x80000007.
const Bytes PACKED_HEADER = {'J',  'V',  'Q',  1,    0x00, 0x01, 0x23, 0x45, 0x80,
                             0x00, 0x00, 0x07, 0xAB, 0xCD, 0xEF, 0x01, 0x02, 0xFF};

TEST(MemberHeader, ReadsAndWritesEveryFieldWhereItLies) {
    MemberHeader header;
    ASSERT_TRUE(readMemberHeader(PACKED_HEADER, header));
    EXPECT_EQ(header.method, METHOD_PACKED);
    EXPECT_EQ(header.unpackedSize, 0x00012345u);
    EXPECT_EQ(header.packedSize, 0x80000007u);
    EXPECT_EQ(header.unpackedCrc, 0xABCD);
    EXPECT_EQ(header.packedCrc, 0xEF01);
    EXPECT_EQ(header.inPlaceMargin, 2);
    EXPECT_EQ(header.chunkCount, 255);
    Bytes written(memberHeaderSize(header.method));
    writeMemberHeader(header, written);
    EXPECT_EQ(written, PACKED_HEADER);

    const Bytes stored = {'J', 'V', 'Q', 0, 0xFF, 0xFF, 0xFF, 0xFE};
    // The same header object is read into again, so a packedSize of 0 below shows that the value
    // of the packed header was cleared.
    ASSERT_TRUE(readMemberHeader(stored, header));
    EXPECT_EQ(header.method, METHOD_STORED);
    EXPECT_EQ(header.unpackedSize, 0xFFFFFFFEu);
    EXPECT_EQ(header.packedSize, 0u);
    written.assign(memberHeaderSize(header.method), 0);
    // Stops the test before the write if the buffer doesn't have the length of a stored header.
    ASSERT_EQ(written.size(), STORED_HEADER_SIZE);
    writeMemberHeader(header, written);
    EXPECT_EQ(written, stored);
}

// The unpacker checks the first 8 bytes before it reads the rest: a packed header cut
// there gives magic, method and unpackedSize, and nothing behind them.
TEST(MemberHeader, APackedHeaderCutAfterItsFirstEightBytes) {
    MemberHeader header;
    ASSERT_TRUE(readMemberHeader(std::span(PACKED_HEADER).first(STORED_HEADER_SIZE), header));
    EXPECT_EQ(header.method, METHOD_PACKED);
    EXPECT_EQ(header.unpackedSize, 0x00012345u);
    // The read succeeds on 8 bytes even for a packed header, so a true result alone doesn't mean
    // that these later fields were present.
    EXPECT_EQ(header.packedSize, 0u);
    EXPECT_EQ(header.chunkCount, 0);
}

TEST(MemberHeader, BadHeaders) {
    const Bytes BAD[] = {
        {'J', 'V', 'X', 0, 0, 0, 0, 1},  // magic
        {'j', 'v', 'q', 0, 0, 0, 0, 1},  // magic, in lower case
        {'J', 'V', 'Q', 2, 0, 0, 0, 1},  // method
        {'J', 'V', 'Q', 0xFF, 0, 0, 0, 1},
        {'J', 'V', 'Q', 0, 0, 0, 0},     // fewer than 8 bytes
    };
    for (const Bytes& bytes : BAD) {
        MemberHeader header;
        // A value other than 0 shows that a failed read resets the field instead of leaving it as
        // it was.
        header.unpackedSize = 99;
        EXPECT_FALSE(readMemberHeader(bytes, header));
        EXPECT_EQ(header.unpackedSize, 0u);
    }
}

}  // namespace
}  // namespace sfx::unpack
