#include "unpack/decode_memory.h"

#include <algorithm>
#include <cstring>

#include "unpack/decode_packed.h"
#include "unpack/member_format.h"

namespace sfx::unpack {
namespace {

std::uint32_t be32(const std::uint8_t* at) {
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
}

// The packed bytes of a packed member, or an empty span with false.
bool packedPart(std::span<const std::uint8_t> member, std::span<const std::uint8_t>& packed) {
    if (member.size() < PACKED_HEADER_SIZE || std::memcmp(member.data(), MEMBER_MAGIC, 3) != 0 ||
        member[HEADER_METHOD] != METHOD_PACKED)
        return false;
    std::uint32_t packedSize = be32(member.data() + HEADER_PACKED_SIZE);
    if (packedSize > member.size() - PACKED_HEADER_SIZE) return false;
    packed = member.subspan(PACKED_HEADER_SIZE, packedSize);
    return true;
}

}  // namespace

bool decodePackedMember(std::span<const std::uint8_t> member, std::span<std::uint8_t> output, WorkArea& work,
                        std::size_t& produced) {
    produced = 0;
    std::span<const std::uint8_t> packed;
    if (!packedPart(member, packed)) return false;
    PackedResult result = decodePackedFlat(work, packed, output, member[HEADER_CHUNK_COUNT]);
    produced = std::size_t(result.outputStart) + result.outputPosition;
    return !result.damaged;
}

bool decodePackedMember(std::span<const std::uint8_t> member, std::vector<std::uint8_t>& output,
                        WorkArea& work) {
    std::span<const std::uint8_t> packed;
    if (!packedPart(member, packed)) {
        output.clear();
        return false;
    }
    // No chunk yields more than a window, whatever the header claims.
    std::uint8_t chunkCount = member[HEADER_CHUNK_COUNT];
    std::size_t most = std::size_t(chunkCount == 0 ? 256 : chunkCount) * WINDOW_SIZE;
    // A first guess at the room, kept from call to call; the decoder grows it.
    std::size_t room = std::min<std::size_t>(be32(member.data() + HEADER_UNPACKED_SIZE), most) +
                       WINDOW_SIZE + WINDOW_SLACK;
    if (output.size() < room) output.resize(room);
    PackedResult result = decodePackedFlat(work, packed, output, chunkCount);
    return !result.damaged;
}

}  // namespace sfx::unpack
