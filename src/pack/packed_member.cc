#include "pack/packed_member.h"

#include "pack/chunk_writer.h"
#include "pack/levels.h"
#include "pack/pack_judge.h"
#include "unpack/crc16.h"
#include "unpack/member_header.h"

namespace sfx::pack {
namespace {

constexpr std::uint64_t MAX_IN_PLACE_MARGIN = 255;

bool packable(const std::optional<PackedStream>& stream) {
    return stream && stream->inPlaceMargin <= MAX_IN_PLACE_MARGIN;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodePackedMember(std::span<const std::uint8_t> data) {
    return encodePackedMember(data, levelOptions(DEFAULT_LEVEL));
}

std::optional<std::vector<std::uint8_t>> encodePackedMember(std::span<const std::uint8_t> data,
                                                            const ParseOptions& options) {
    if (data.size() > MAX_PACKED_DATA) return std::nullopt;
    Sequence literals{static_cast<std::uint32_t>(data.size()), 0, 0};
    std::optional<PackedStream> stream;
    if (!options.judgeFirst || mightPack(data)) stream = writePackedStream(data, parse(data, options));
    if (!packable(stream)) {
        // Data judged not to pack, or matches followed by a long stretch that does not
        // pack, which push the margin up: literals alone need none.
        stream = writePackedStream(data, std::span(&literals, 1));
        if (!packable(stream)) return std::nullopt;
    }

    using namespace unpack;
    MemberHeader header;
    header.method = METHOD_PACKED;
    header.unpackedSize = static_cast<std::uint32_t>(data.size());
    header.packedSize = static_cast<std::uint32_t>(stream->bytes.size());
    header.unpackedCrc = updateCrc16(0, data.data(), data.size());
    header.packedCrc = updateCrc16(0, stream->bytes.data(), stream->bytes.size());
    header.inPlaceMargin = static_cast<std::uint8_t>(stream->inPlaceMargin);
    header.chunkCount = static_cast<std::uint8_t>(stream->chunkCount);
    // The header goes in front of the stream's own bytes, in the room the chunk writer
    // reserved for its writer.
    std::vector<std::uint8_t> member = std::move(stream->bytes);
    member.insert(member.begin(), PACKED_HEADER_SIZE, 0);
    std::span<std::uint8_t> headerBytes(member.data(), PACKED_HEADER_SIZE);
    writeMemberHeader(header, headerBytes);
    return member;
}

}  // namespace sfx::pack
