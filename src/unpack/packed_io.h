// What a packed-method decoder asks of its caller, and the window services between
// chunks that every decoder shares, so that each form reads the volume and writes the
// file in exactly the same calls.
#pragma once

#include <cstdint>

#include "unpack/work_area.h"

namespace sfx::unpack {

// The member's source and sink. unpackMember reads the volume and writes the file
// (a failure there leaves by the unpacker's abort path); the in-memory entry reads a
// span and appends to a vector.
class PackedIo {
public:
    virtual ~PackedIo() = default;
    // Packed bytes not yet read into the input window.
    virtual std::uint32_t inputRemaining() const = 0;
    // The next block into the input window that starts at `window`, at `offset`, at
    // most up to INPUT_FILL_LIMIT; the count asked for, 0 when nothing is left.
    virtual std::uint32_t fillInput(std::uint8_t* window, std::uint32_t offset) = 0;
    virtual void writeOutput(const std::uint8_t* window, std::uint32_t offset, std::uint32_t count) = 0;
};

struct PackedResult {
    // Bytes at the start of the output window not yet written: the final write.
    std::uint32_t outputPosition;
    // The stream broke a limit or held a code that no table knows; decoding ended
    // there, as if the stream had ended.
    bool damaged;
    // Where the output window begins in the work area's output buffer.
    std::uint32_t outputStart = 0;
};

// Where a decoder stands in the input window: `position` as the bit reader defines
// it, `end`, the offset behind the last packed byte read, and `start`, where the
// window begins in the work area's input buffer.
struct InputState {
    std::uint32_t position;
    std::uint32_t end;
    std::uint32_t start = 0;
};

// After a fill that read the member's last bytes, the window behind them is cleared,
// so that a stream that reads past its data reads the same zeros in every decoder
// instead of whatever an earlier member left there.
void clearBehindInput(WorkArea& work, PackedIo& io, const InputState& input);

// The first fill of the packed data, over the header at the window's start.
InputState startInput(WorkArea& work, PackedIo& io);

// Between chunks: refill first (when fewer than INPUT_REFILL_MARK unread bytes lie
// below INPUT_FILL_LIMIT and input remains), then flush (when the output position is
// at least OUTPUT_FLUSH_MARK). Both return the rebased position.
std::uint32_t refillInput(WorkArea& work, PackedIo& io, InputState& input);
std::uint32_t flushOutput(WorkArea& work, PackedIo& io, std::uint32_t outputPosition);
// The same refill and flush, with the same reads and writes, for the fast decoder:
// the window moves forward in its buffer instead of its bytes moving back.
void slideInput(WorkArea& work, PackedIo& io, InputState& input);
std::uint32_t slideOutput(WorkArea& work, PackedIo& io, std::uint32_t& start, std::uint32_t outputPosition);
bool refillDue(const PackedIo& io, std::uint32_t position);

// The furthest a chunk's reads may reach: 0x8000 bytes from where it starts, and
// never past the window. A word load or literal run that would end beyond this
// breaks the chunk's input limit.
std::uint32_t chunkInputLimit(std::uint32_t chunkStart);

// A chunk's output may fill the window exactly, never more.
constexpr std::uint32_t OUTPUT_LIMIT = WINDOW_SIZE;
constexpr std::uint32_t CHUNK_INPUT_REACH = 0x8000;

}  // namespace sfx::unpack
