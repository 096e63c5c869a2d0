// A whole packed member: the 18-byte member header and the packed stream behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pack/chunk_writer.h"
#include "pack/encoder.h"

namespace sfx::pack {

// The most data one packed member holds: what MAX_CHUNKS chunks can produce under the
// flush rule, each ending below 0x10000: 0xFFFF bytes in the first, 0x7FFF more in each
// one after it; some 8.4 MB. A larger file can only be stored.
constexpr std::uint64_t MAX_PACKED_DATA = CHUNK_OUTPUT_END + (MAX_CHUNKS - 1) * (CHUNK_OUTPUT_END - 0x8000);

// The member for `data`, or nothing when the data cannot be one packed member (more
// than 255 chunks, or an in-place margin beyond its byte). The member is returned even
// when it is not smaller than the data; whether to store instead is the caller's call.
// Without options, the default level's parse (levels.h).
std::optional<std::vector<std::uint8_t>> encodePackedMember(std::span<const std::uint8_t> data);
std::optional<std::vector<std::uint8_t>> encodePackedMember(std::span<const std::uint8_t> data,
                                                            const ParseOptions& options);

}  // namespace sfx::pack
