// A whole packed member: the 18-byte member header and the packed stream behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pack/encoder.h"

namespace sfx::pack {

// The member for `data`, or nothing when the data cannot be one packed member (more
// than 255 chunks, or an in-place margin beyond its byte). The member is returned even
// when it is not smaller than the data; whether to store instead is the caller's call.
// Without options, the default level's parse (levels.h).
std::optional<std::vector<std::uint8_t>> encodePackedMember(std::span<const std::uint8_t> data);
std::optional<std::vector<std::uint8_t>> encodePackedMember(std::span<const std::uint8_t> data,
                                                            const ParseOptions& options);

}  // namespace sfx::pack
