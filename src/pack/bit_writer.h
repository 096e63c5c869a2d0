// The writing side of the packed stream: 16-bit little-endian words whose bits go in
// lowest first, with runs of literal bytes lying between the words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sfx::pack {

// Where the stream stands, without its bytes: the byte position and the bits still
// free in the word written last. The chunk planner counts sizes with it, and the
// BitWriter keeps one, so that both agree to the bit.
struct StreamCursor {
    std::uint64_t bytePosition = 0;  // bytes taken so far, open word included
    int freeBits = 0;                // unused bits of the open word; 0 = no open word

    // A word's place is taken at the current byte position when its first bit is
    // written.
    void addBits(int count) {
        if (count <= freeBits) {
            freeBits -= count;
            return;
        }
        count -= freeBits;
        int words = (count + 15) / 16;
        bytePosition += 2 * static_cast<std::uint64_t>(words);
        freeBits = words * 16 - count;
    }
    void addBytes(std::uint64_t count) { bytePosition += count; }

    // Packed bytes a reader has taken before the next bit: the word that holds the next
    // bit counts as taken, even when none of its bits has been written yet.
    std::uint64_t takenBeforeNextBit() const { return bytePosition + (freeBits == 0 ? 2 : 0); }
};

class BitWriter {
public:
    // Appends the low `count` bits of `value` (0 to 32 bits), lowest first.
    void writeBits(std::uint32_t value, int count);
    // Appends literal bytes at the current byte position.
    void writeBytes(std::span<const std::uint8_t> bytes);

    const StreamCursor& cursor() const { return cursor_; }

    // The stream's bytes. With `cutLastWord`, a last word whose high byte holds no used
    // bit (and that no literal byte follows) is cut to its low byte.
    std::vector<std::uint8_t> finish(bool cutLastWord = true) &&;

private:
    std::vector<std::uint8_t> bytes_;
    StreamCursor cursor_;
    std::size_t wordAt_ = 0;  // offset of the open word
};

}  // namespace sfx::pack
