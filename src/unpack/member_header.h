// The member header, read and written in one place: what the unpacker parses at every
// member's first byte is what the builder and the tests write.
#pragma once

#include <cstdint>
#include <span>

#include "unpack/member_format.h"

namespace sfx::unpack {

struct MemberHeader {
    std::uint8_t method = METHOD_STORED;
    std::uint32_t unpackedSize = 0;
    // A packed member's alone; 0 for a stored one.
    std::uint32_t packedSize = 0;
    std::uint16_t unpackedCrc = 0;
    std::uint16_t packedCrc = 0;
    std::uint8_t inPlaceMargin = 0;
    std::uint8_t chunkCount = 0;
};

// 8 bytes for a stored member, 18 for a packed one.
constexpr std::uint32_t memberHeaderSize(std::uint8_t method) {
    return method == METHOD_PACKED ? PACKED_HEADER_SIZE : STORED_HEADER_SIZE;
}

// The header at the start of `bytes`, as far as they hold it: magic, method and
// unpackedSize from the first 8 bytes, and a packed member's other fields when all 18
// are there (left 0 otherwise), so that the unpacker can check the first 8 before it
// reads the rest. False, a BadHeader, when the magic is not "JVQ" or the method is
// neither stored nor packed; also when fewer than 8 bytes are given.
bool readMemberHeader(std::span<const std::uint8_t> bytes, MemberHeader& header);

// The header's memberHeaderSize(header.method) bytes at the start of `bytes`, which
// must have room for them.
void writeMemberHeader(const MemberHeader& header, std::span<std::uint8_t> bytes);

}  // namespace sfx::unpack
