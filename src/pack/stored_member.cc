/*
 * Builds the header of a stored member, its method and unpacked size, with the unpack side's own
 * writeMemberHeader.
 */
#include "pack/stored_member.h"

#include "unpack/member_header.h"

namespace sfx::pack {

std::array<std::uint8_t, unpack::STORED_HEADER_SIZE> storedMemberHeader(std::uint32_t unpackedSize) {
    std::array<std::uint8_t, unpack::STORED_HEADER_SIZE> header;
    unpack::writeMemberHeader({unpack::METHOD_STORED, unpackedSize}, header);
    return header;
}

}  // namespace sfx::pack
