#include "unpack/packed_io.h"

#include <cstring>

namespace sfx::unpack {

void clearBehindInput(WorkArea& work, PackedIo& io, const InputState& input) {
    if (io.inputRemaining() != 0) return;
    std::memset(work.inputWindow + input.start + input.end, 0, WINDOW_SIZE + WINDOW_SLACK - input.end);
}

InputState startInput(WorkArea& work, PackedIo& io) {
    InputState input{0, io.fillInput(work.inputWindow, 0)};
    clearBehindInput(work, io, input);
    return input;
}

bool refillDue(const PackedIo& io, std::uint32_t position) {
    return position > INPUT_FILL_LIMIT - INPUT_REFILL_MARK && io.inputRemaining() != 0;
}

std::uint32_t refillInput(WorkArea& work, PackedIo& io, InputState& input) {
    // Input remains, so the last fill reached INPUT_FILL_LIMIT and the chunk's guard
    // kept `position` below it.
    std::uint32_t tail = INPUT_FILL_LIMIT - input.position;
    std::memmove(work.inputWindow, work.inputWindow + input.position, tail);
    std::uint32_t count = io.fillInput(work.inputWindow, tail);
    input.end = tail + count;
    clearBehindInput(work, io, input);
    input.position = 0;
    return 0;
}

void slideInput(WorkArea& work, PackedIo& io, InputState& input) {
    std::uint32_t tail = INPUT_FILL_LIMIT - input.position;
    input.start += input.position;
    if (input.start + WINDOW_SIZE > INPUT_BUFFER_SIZE) {
        std::memmove(work.inputWindow, work.inputWindow + input.start, tail);
        input.start = 0;
    }
    std::uint32_t count = io.fillInput(work.inputWindow + input.start, tail);
    input.end = tail + count;
    clearBehindInput(work, io, input);
    input.position = 0;
}

std::uint32_t slideOutput(WorkArea& work, PackedIo& io, std::uint32_t& start, std::uint32_t outputPosition) {
    io.writeOutput(work.outputWindow, start, outputPosition - OUTPUT_KEEP);
    start += outputPosition - OUTPUT_KEEP;
    if (start + WINDOW_SIZE > OUTPUT_BUFFER_SIZE) {
        std::memmove(work.outputWindow, work.outputWindow + start, OUTPUT_KEEP);
        start = 0;
    }
    return OUTPUT_KEEP;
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
