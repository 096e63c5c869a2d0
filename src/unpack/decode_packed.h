// The packed-method decoder that unpackMember runs: the same stream order, bytes and
// statuses as the step-by-step form, with the bit reader in locals (a 64-bit lookahead
// refilled in one place), one table look-up per value and wide copies.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "unpack/packed_io.h"
#include "unpack/work_area.h"

namespace sfx::unpack {

// Decodes all chunks of a packed member, as decodePackedStepwise does, through the
// same fills and writes of `io`.
PackedResult decodePacked(WorkArea& work, PackedIo& io, std::uint8_t chunkCount);

// The same decoder over memory: the packed bytes read where they lie, the output
// written straight into `output`, which holds all of it and so every match's source.
// The same bytes, status and tables as decodePacked fed the same packed bytes; on
// return `output` holds exactly the bytes decoded (outputStart + outputPosition).
// Grows `output` as it goes; its earlier content is overwritten.
PackedResult decodePackedFlat(WorkArea& work, std::span<const std::uint8_t> packed,
                              std::vector<std::uint8_t>& output, std::uint8_t chunkCount);

// The same into the caller's buffer: the output ends where a token would run past
// `output`'s end, as damage, with the same bytes before it. `outputStart` +
// `outputPosition` of the result is the count produced; bytes of `output` behind them
// may have been written too.
PackedResult decodePackedFlat(WorkArea& work, std::span<const std::uint8_t> packed,
                              std::span<std::uint8_t> output, std::uint8_t chunkCount);

// The builds of the loop: the one chosen at run time for this processor (with BMI2
// where it has it), or the portable one, which is what a processor without BMI2 runs.
enum class LoopBuild { Chosen, Portable };

// Which build the decoders above run from now on; for tests, so that the portable
// build is held to the same output on a machine that would never choose it.
void selectLoopBuild(LoopBuild build);

}  // namespace sfx::unpack
