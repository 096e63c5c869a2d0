/*
 * Converts a member header between its bytes and MemberHeader, with the same offsets and field
 * widths in both directions. A stored member uses the first 8 bytes alone, while a packed one goes
 * on to the fields behind them.
 */
#include "unpack/member_header.h"

#include <algorithm>

#include "common/byte_order.h"

namespace sfx::unpack {

bool readMemberHeader(std::span<const std::uint8_t> bytes, MemberHeader& header) {
    // Cleared before any check, so a reused header carries nothing over from an earlier member,
    // even on failure.
    header = MemberHeader{};
    if (bytes.size() < STORED_HEADER_SIZE || !std::equal(std::begin(MEMBER_MAGIC), std::end(MEMBER_MAGIC), bytes.begin()))
        return false;
    header.method = bytes[HEADER_METHOD];
    if (header.method != METHOD_STORED && header.method != METHOD_PACKED) return false;
    header.unpackedSize = common::readBe32(bytes, HEADER_UNPACKED_SIZE);
    // With 8 to 17 bytes of a packed member the result is still true, so a caller that needs these
    // fields must check the size itself.
    if (header.method == METHOD_PACKED && bytes.size() >= PACKED_HEADER_SIZE) {
        header.packedSize = common::readBe32(bytes, HEADER_PACKED_SIZE);
        header.unpackedCrc = common::readBe16(bytes, HEADER_UNPACKED_CRC);
        header.packedCrc = common::readBe16(bytes, HEADER_PACKED_CRC);
        header.inPlaceMargin = bytes[HEADER_IN_PLACE_MARGIN];
        header.chunkCount = bytes[HEADER_CHUNK_COUNT];
    }
    return true;
}

void writeMemberHeader(const MemberHeader& header, std::span<std::uint8_t> bytes) {
    std::copy(std::begin(MEMBER_MAGIC), std::end(MEMBER_MAGIC), bytes.begin());
    bytes[HEADER_METHOD] = header.method;
    common::writeBe32(bytes, HEADER_UNPACKED_SIZE, header.unpackedSize);
    // Bytes behind a stored member's first 8 are left untouched.
    if (header.method != METHOD_PACKED) return;
    common::writeBe32(bytes, HEADER_PACKED_SIZE, header.packedSize);
    common::writeBe16(bytes, HEADER_UNPACKED_CRC, header.unpackedCrc);
    common::writeBe16(bytes, HEADER_PACKED_CRC, header.packedCrc);
    bytes[HEADER_IN_PLACE_MARGIN] = header.inPlaceMargin;
    bytes[HEADER_CHUNK_COUNT] = header.chunkCount;
}

}  // namespace sfx::unpack
