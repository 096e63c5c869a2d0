// The packed-method decoder that unpackMember runs: the same stream order, bytes and
// statuses as the literal form, with the bit reader in locals (a 64-bit lookahead
// refilled in one place), one table look-up per value and wide copies.
#pragma once

#include <cstdint>

#include "unpack/packed_io.h"
#include "unpack/work_area.h"

namespace sfx::unpack {

// Decodes all chunks of a packed member, as decodePackedLiteral does, through the
// same fills and writes of `io`.
PackedResult decodePacked(WorkArea& work, PackedIo& io, std::uint8_t chunkCount);

}  // namespace sfx::unpack
