// The packed stream from a parse: chunks planned against the decoder's windows, their
// code tables, and the bit stream itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pack/encoder.h"
#include "unpack/packed_io.h"

namespace sfx::pack {

constexpr std::uint32_t MAX_CHUNKS = 255;

// Limits every chunk we write keeps, so that the reader's windows serve it between
// chunks without a test inside the chunk.
constexpr std::uint32_t CHUNK_INPUT_LIMIT = unpack::CHUNK_INPUT_REACH;  // from the reader's position, early loads included
constexpr std::uint32_t CHUNK_OUTPUT_END = 0xFFFF;   // our chunks end below 0x10000
constexpr std::uint32_t MAX_RUN_COUNT = 65535;
constexpr std::uint32_t MAX_LITERAL_RUN = unpack::MAX_CODED_VALUE;

struct PackedStream {
    std::vector<std::uint8_t> bytes;
    std::uint32_t chunkCount = 0;
    // Bytes a buffer needs beyond the unpacked size to unpack these bytes in place
    // from its end; may exceed what the member header's byte holds.
    std::uint64_t inPlaceMargin = 0;
};

// The stream for `data` as `parse` describes it (the sequences must cover the data
// exactly), or nothing when it would need more than MAX_CHUNKS chunks.
std::optional<PackedStream> writePackedStream(std::span<const std::uint8_t> data,
                                              std::span<const Sequence> parse);

}  // namespace sfx::pack
