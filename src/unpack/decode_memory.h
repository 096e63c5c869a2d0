// The packed-member decoder over memory: the decoder that unpackMember runs, in its
// flat form (the packed bytes read where they lie, the output written straight into a
// vector), without the CRC compares. For benchmarks and tools that hold a member in
// memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "unpack/work_area.h"

namespace sfx::unpack {

// Decodes one whole packed member, header included, into `output` (replaced). False
// when the header is not a packed member's, its packedSize runs past `member`, or the
// decoder found damage; `output` then holds what was decoded before it.
bool decodePackedMember(std::span<const std::uint8_t> member, std::vector<std::uint8_t>& output,
                        WorkArea& work);

// The same into the caller's buffer, as zlib and libdeflate decode: `produced` bytes
// decoded. A buffer too small for the output is damage (false), with the same bytes
// before it; bytes of `output` behind `produced` may have been written too.
bool decodePackedMember(std::span<const std::uint8_t> member, std::span<std::uint8_t> output, WorkArea& work,
                        std::size_t& produced);

}  // namespace sfx::unpack
