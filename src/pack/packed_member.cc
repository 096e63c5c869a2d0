#include "pack/packed_member.h"

#include "pack/chunk_writer.h"
#include "pack/levels.h"
#include "unpack/crc16.h"
#include "unpack/member_format.h"

namespace sfx::pack {
namespace {

constexpr std::uint64_t MAX_IN_PLACE_MARGIN = 255;
// The most that MAX_CHUNKS chunks can produce under the flush rule, each ending below
// 0x10000: 0xFFFF bytes in the first, 0x7FFF more in each one after it.
constexpr std::uint64_t MAX_PACKED_DATA = CHUNK_OUTPUT_END + (MAX_CHUNKS - 1) * (CHUNK_OUTPUT_END - 0x8000);

void putBe16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

void putBe32(std::uint8_t* at, std::uint32_t value) {
    putBe16(at, value >> 16);
    putBe16(at + 2, value);
}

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
    std::optional<PackedStream> stream = writePackedStream(data, parse(data, options));
    if (!packable(stream)) {
        // Matches followed by a long stretch that does not pack push the margin up;
        // literals alone need none.
        Sequence literals{static_cast<std::uint32_t>(data.size()), 0, 0};
        stream = writePackedStream(data, std::span(&literals, 1));
        if (!packable(stream)) return std::nullopt;
    }

    using namespace unpack;
    std::vector<std::uint8_t> member(PACKED_HEADER_SIZE);
    member.reserve(PACKED_HEADER_SIZE + stream->bytes.size());
    std::copy(std::begin(MEMBER_MAGIC), std::end(MEMBER_MAGIC), member.begin());
    member[HEADER_METHOD] = METHOD_PACKED;
    putBe32(&member[HEADER_UNPACKED_SIZE], static_cast<std::uint32_t>(data.size()));
    putBe32(&member[HEADER_PACKED_SIZE], static_cast<std::uint32_t>(stream->bytes.size()));
    putBe16(&member[HEADER_UNPACKED_CRC], updateCrc16(0, data.data(), data.size()));
    putBe16(&member[HEADER_PACKED_CRC], updateCrc16(0, stream->bytes.data(), stream->bytes.size()));
    member[HEADER_IN_PLACE_MARGIN] = static_cast<std::uint8_t>(stream->inPlaceMargin);
    member[HEADER_CHUNK_COUNT] = static_cast<std::uint8_t>(stream->chunkCount);
    member.insert(member.end(), stream->bytes.begin(), stream->bytes.end());
    return member;
}

}  // namespace sfx::pack
