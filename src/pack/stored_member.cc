#include "pack/stored_member.h"

namespace sfx::pack {

std::array<std::uint8_t, unpack::STORED_HEADER_SIZE> storedMemberHeader(std::uint32_t unpackedSize) {
    return {unpack::MEMBER_MAGIC[0],
            unpack::MEMBER_MAGIC[1],
            unpack::MEMBER_MAGIC[2],
            unpack::METHOD_STORED,
            std::uint8_t(unpackedSize >> 24),
            std::uint8_t(unpackedSize >> 16),
            std::uint8_t(unpackedSize >> 8),
            std::uint8_t(unpackedSize)};
}

}  // namespace sfx::pack
