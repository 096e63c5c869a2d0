#include "unpack/decode_memory.h"

#include <algorithm>
#include <cstring>

#include "unpack/decode_packed.h"
#include "unpack/member_header.h"

namespace sfx::unpack {
namespace {

// The header and packed bytes of a packed member, or an empty span with false.
bool packedPart(std::span<const std::uint8_t> member, MemberHeader& header, std::span<const std::uint8_t>& packed) {
    if (member.size() < PACKED_HEADER_SIZE || !readMemberHeader(member, header) || header.method != METHOD_PACKED)
        return false;
    std::uint32_t packedSize = header.packedSize;
    if (packedSize > member.size() - PACKED_HEADER_SIZE) return false;
    packed = member.subspan(PACKED_HEADER_SIZE, packedSize);
    return true;
}

}  // namespace

bool decodePackedMember(std::span<const std::uint8_t> member, std::span<std::uint8_t> output, WorkArea& work,
                        std::size_t& produced) {
    produced = 0;
    MemberHeader header;
    std::span<const std::uint8_t> packed;
    if (!packedPart(member, header, packed)) return false;
    PackedResult result = decodePackedFlat(work, packed, output, header.chunkCount);
    produced = std::size_t(result.outputStart) + result.outputPosition;
    return !result.damaged;
}

bool decodePackedMember(std::span<const std::uint8_t> member, std::vector<std::uint8_t>& output,
                        WorkArea& work) {
    MemberHeader header;
    std::span<const std::uint8_t> packed;
    if (!packedPart(member, header, packed)) {
        output.clear();
        return false;
    }
    // No chunk yields more than a window, whatever the header claims.
    std::uint8_t chunkCount = header.chunkCount;
    std::size_t most = std::size_t(chunkCount == 0 ? 256 : chunkCount) * WINDOW_SIZE;
    // A first guess at the room, kept from call to call; the decoder grows it.
    std::size_t room = std::min<std::size_t>(header.unpackedSize, most) +
                       WINDOW_SIZE + WINDOW_SLACK;
    if (output.size() < room) output.resize(room);
    PackedResult result = decodePackedFlat(work, packed, output, chunkCount);
    return !result.damaged;
}

}  // namespace sfx::unpack
