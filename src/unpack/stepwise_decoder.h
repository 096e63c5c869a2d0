// The packed-method decoder in its faithful step-by-step form: every step as the
// format describes it, with the bit reader's own fields, one entry tried after another
// and matches copied byte by byte. It is kept as the oracle that the fast decoder is
// held against in tests and fuzzing; unpackMember runs the fast form.
#pragma once

#include <cstdint>

#include "unpack/packed_io.h"
#include "unpack/work_area.h"

namespace sfx::unpack {

// Decodes all chunks of a packed member. On entry `io` is positioned at the first
// packed byte and the window holds nothing of it yet; on return the first
// `outputPosition` bytes of the output window wait for the final write.
PackedResult decodePackedStepwise(WorkArea& work, PackedIo& io, std::uint8_t chunkCount);

}  // namespace sfx::unpack
