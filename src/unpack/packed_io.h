// What a packed-method decoder asks of its caller, and the window services between
// chunks that every decoder shares, so that each form reads the volume and writes the
// file in exactly the same calls.
#pragma once

#include <cstdint>

#include "unpack/work_area.h"

namespace sfx::unpack {

// The member's source and sink. unpackMember reads the volume and writes the file;
// the tests read a span and record every call. A fill or write that fails says so,
// and the decoder then stops at once: nothing more is read or written.
class PackedIo {
public:
    virtual ~PackedIo() = default;
    // Packed bytes not yet read into the input window.
    virtual std::uint32_t inputRemaining() const = 0;
    // The next block into the input window that starts at `window`, at `offset`, at
    // most up to INPUT_FILL_LIMIT; `count` is the count asked for, 0 when nothing is
    // left. False when the read failed.
    virtual bool fillInput(std::uint8_t* window, std::uint32_t offset, std::uint32_t& count) = 0;
    // False when the write failed.
    virtual bool writeOutput(const std::uint8_t* window, std::uint32_t offset, std::uint32_t count) = 0;
};

struct PackedResult {
    // Bytes at the start of the output window not yet written: the final write.
    std::uint32_t outputPosition;
    // The stream broke a limit or held a code that no table knows; decoding ended
    // there, as if the stream had ended.
    bool damaged;
    // Where the output window begins in the work area's output buffer.
    std::uint32_t outputStart = 0;
    // A fill or write through the caller's PackedIo failed; decoding stopped there,
    // and there is no final write to make.
    bool ioFailed = false;
};

constexpr PackedResult IO_FAILED{0, false, 0, true};

// Where a decoder stands in the input window: `position` as the bit reader defines
// it, `end`, the offset behind the last packed byte read, and `start`, where the
// window begins in the work area's input buffer.
struct InputState {
    std::uint32_t position;
    std::uint32_t end;
    std::uint32_t start = 0;
};

// The window services return false when a fill or write of `io` failed; the member
// ends there.

// The first fill of the packed data, over the header at the window's start.
[[nodiscard]] bool startInput(WorkArea& work, PackedIo& io, InputState& input);

// Between chunks: refill first (when fewer than INPUT_REFILL_MARK unread bytes lie
// below INPUT_FILL_LIMIT and input remains), then flush (when the output position is
// at least OUTPUT_FLUSH_MARK). Both rebase the position they are given.
bool refillDue(const PackedIo& io, std::uint32_t position);
// The mark alone, for a decoder that reads its input where it lies but keeps the windows'
// offsets: fewer than INPUT_REFILL_MARK unread bytes below INPUT_FILL_LIMIT.
constexpr bool pastRefillMark(std::uint32_t position) { return position > INPUT_FILL_LIMIT - INPUT_REFILL_MARK; }
[[nodiscard]] bool refillInput(WorkArea& work, PackedIo& io, InputState& input);
[[nodiscard]] bool flushOutput(WorkArea& work, PackedIo& io, std::uint32_t& outputPosition);
// The same refill and flush, with the same reads and writes, for the fast decoder:
// the window moves forward in its buffer instead of its bytes moving back.
[[nodiscard]] bool slideInput(WorkArea& work, PackedIo& io, InputState& input);
[[nodiscard]] bool slideOutput(WorkArea& work, PackedIo& io, std::uint32_t& start, std::uint32_t& outputPosition);

// The furthest a chunk's reads may reach: 0x8000 bytes from where it starts, and
// never past the window. A word load or literal run that would end beyond this
// breaks the chunk's input limit.
std::uint32_t chunkInputLimit(std::uint32_t chunkStart);

// A chunk's output may fill the window exactly, never more.
constexpr std::uint32_t OUTPUT_LIMIT = WINDOW_SIZE;
constexpr std::uint32_t CHUNK_INPUT_REACH = 0x8000;

}  // namespace sfx::unpack
