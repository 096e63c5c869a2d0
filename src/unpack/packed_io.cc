#include "unpack/packed_io.h"

#include <cstring>

namespace sfx::unpack {

void clearBehindInput(WorkArea& work, PackedIo& io, std::uint32_t end) {
    if (io.inputRemaining() != 0) return;
    std::memset(work.inputWindow + end, 0, WINDOW_SIZE + WINDOW_SLACK - end);
}

InputState startInput(WorkArea& work, PackedIo& io) {
    std::uint32_t count = io.fillInput(0);
    clearBehindInput(work, io, count);
    return {0, count};
}

bool refillDue(const PackedIo& io, std::uint32_t position) {
    return position > INPUT_FILL_LIMIT - INPUT_REFILL_MARK && io.inputRemaining() != 0;
}

std::uint32_t refillInput(WorkArea& work, PackedIo& io, InputState& input) {
    // Input remains, so the last fill reached INPUT_FILL_LIMIT and the chunk's guard
    // kept `position` below it.
    std::uint32_t tail = INPUT_FILL_LIMIT - input.position;
    std::memmove(work.inputWindow, work.inputWindow + input.position, tail);
    std::uint32_t count = io.fillInput(tail);
    input.end = tail + count;
    clearBehindInput(work, io, input.end);
    input.position = 0;
    return 0;
}

std::uint32_t flushOutput(WorkArea& work, PackedIo& io, std::uint32_t outputPosition) {
    io.writeOutput(work.outputWindow, 0, outputPosition - OUTPUT_KEEP);
    std::memmove(work.outputWindow, work.outputWindow + outputPosition - OUTPUT_KEEP, OUTPUT_KEEP);
    return OUTPUT_KEEP;
}

std::uint32_t chunkInputLimit(std::uint32_t chunkStart) {
    std::uint32_t limit = chunkStart + CHUNK_INPUT_REACH;
    return limit < WINDOW_SIZE ? limit : static_cast<std::uint32_t>(WINDOW_SIZE);
}

}  // namespace sfx::unpack
