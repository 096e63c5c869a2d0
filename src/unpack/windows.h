// The two windows through which every member passes, and the marks at which they are
// serviced between chunks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx::unpack {

constexpr std::size_t WINDOW_SIZE = 0x10000;

// Reads land only below this offset; the 4 KB above it are room for the bit reader's
// early loads at the end of the data.
constexpr std::uint32_t INPUT_FILL_LIMIT = 0xF000;
// Between chunks the input is refilled when fewer unread bytes than this lie below
// INPUT_FILL_LIMIT.
constexpr std::uint32_t INPUT_REFILL_MARK = 0x8000;
// Between chunks the output is flushed when the output position is at least this.
constexpr std::uint32_t OUTPUT_FLUSH_MARK = 0xC000;
// Bytes of history that a flush keeps: exactly the largest match distance.
constexpr std::uint32_t OUTPUT_KEEP = 0x8000;

// The buffers that hold the windows. The step-by-step decoder keeps each window at its
// buffer's start, as the format describes; the fast decoder lets a window slide
// forward through its buffer instead of moving the bytes it keeps back to the start,
// and moves them only when the window reaches the buffer's end.
constexpr std::size_t INPUT_BUFFER_SIZE = 4 * WINDOW_SIZE;
constexpr std::size_t OUTPUT_BUFFER_SIZE = 4 * WINDOW_SIZE;

// Bytes allocated behind each window that no valid access reaches; they let a fast
// decoder copy in wide words without a bound test in its inner loop.
constexpr std::size_t WINDOW_SLACK = 64;

}  // namespace sfx::unpack
