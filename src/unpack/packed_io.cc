#include "unpack/packed_io.h"

#include <cstring>

namespace sfx::unpack {
namespace {

// After a fill that read the member's last bytes, the window behind them is cleared,
// so that a stream that reads past its data reads the same zeros in every decoder
// instead of whatever an earlier member left there.
// Only the bytes below inputClearFrom can be other than zero, so the clear reaches no
// further than what earlier fills set: a small member clears no more than what it or
// the member before it filled. Everything behind the data is zero afterwards.
void clearBehindInput(WorkArea& work, PackedIo& io, const InputState& input) {
    if (io.inputRemaining() != 0) return;
    std::uint32_t from = input.start + input.end;
    if (work.inputClearFrom <= from) return;
    std::memset(work.inputWindow + from, 0, work.inputClearFrom - from);
    work.inputClearFrom = from;
}

// The fill behind the `tail` bytes kept at the window's start.
bool fillBehind(WorkArea& work, PackedIo& io, InputState& input, std::uint32_t tail) {
    std::uint32_t count;
    if (!io.fillInput(work.inputWindow + input.start, tail, count)) return false;
    input.end = tail + count;
    work.noteInputSet(work.inputWindow + input.start + input.end);
    clearBehindInput(work, io, input);
    input.position = 0;
    return true;
}

}  // namespace

bool startInput(WorkArea& work, PackedIo& io, InputState& input) {
    input = InputState{0, 0};
    return fillBehind(work, io, input, 0);
}

bool refillDue(const PackedIo& io, std::uint32_t position) {
    return pastRefillMark(position) && io.inputRemaining() != 0;
}

bool refillInput(WorkArea& work, PackedIo& io, InputState& input) {
    // Input remains, so the last fill reached INPUT_FILL_LIMIT and the chunk's guard
    // kept `position` below it.
    std::uint32_t tail = INPUT_FILL_LIMIT - input.position;
    std::memmove(work.inputWindow, work.inputWindow + input.position, tail);
    return fillBehind(work, io, input, tail);
}

bool slideInput(WorkArea& work, PackedIo& io, InputState& input) {
    std::uint32_t tail = INPUT_FILL_LIMIT - input.position;
    input.start += input.position;
    if (input.start + WINDOW_SIZE > INPUT_BUFFER_SIZE) {
        std::memmove(work.inputWindow, work.inputWindow + input.start, tail);
        input.start = 0;
    }
    return fillBehind(work, io, input, tail);
}

bool slideOutput(WorkArea& work, PackedIo& io, std::uint32_t& start, std::uint32_t& outputPosition) {
    if (!io.writeOutput(work.outputWindow, start, outputPosition - OUTPUT_KEEP)) return false;
    start += outputPosition - OUTPUT_KEEP;
    if (start + WINDOW_SIZE > OUTPUT_BUFFER_SIZE) {
        std::memmove(work.outputWindow, work.outputWindow + start, OUTPUT_KEEP);
        start = 0;
    }
    outputPosition = OUTPUT_KEEP;
    return true;
}

bool flushOutput(WorkArea& work, PackedIo& io, std::uint32_t& outputPosition) {
    if (!io.writeOutput(work.outputWindow, 0, outputPosition - OUTPUT_KEEP)) return false;
    std::memmove(work.outputWindow, work.outputWindow + outputPosition - OUTPUT_KEEP, OUTPUT_KEEP);
    outputPosition = OUTPUT_KEEP;
    return true;
}

std::uint32_t chunkInputLimit(std::uint32_t chunkStart) {
    std::uint32_t limit = chunkStart + CHUNK_INPUT_REACH;
    return limit < WINDOW_SIZE ? limit : static_cast<std::uint32_t>(WINDOW_SIZE);
}

}  // namespace sfx::unpack
