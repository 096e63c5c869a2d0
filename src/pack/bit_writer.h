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
    void writeBits(std::uint32_t value, int count) {
        // Most values fit the open word: one OR and the word stored again.
        if (count < cursor_.freeBits) {
            word_ |= (value & ((std::uint32_t(1) << count) - 1)) << (16 - cursor_.freeBits);
            cursor_.freeBits -= count;
            storeWord();
            return;
        }
        writeBitsAcrossWords(value, count);
    }
    // Room for this many more bytes without a reallocation.
    void reserve(std::size_t bytes) { bytes_.reserve(bytes_.size() + bytes); }
    // Appends literal bytes at the current byte position.
    void writeBytes(std::span<const std::uint8_t> bytes);

    const StreamCursor& cursor() const { return cursor_; }

    // The stream's bytes. With `cutLastWord`, a last word whose high byte holds no used
    // bit (and that no literal byte follows) is cut to its low byte.
    std::vector<std::uint8_t> finish(bool cutLastWord = true) &&;

private:
    void writeBitsAcrossWords(std::uint32_t value, int count);
    void storeWord() {
        bytes_[wordAt_] = static_cast<std::uint8_t>(word_);
        bytes_[wordAt_ + 1] = static_cast<std::uint8_t>(word_ >> 8);
    }

    std::vector<std::uint8_t> bytes_;
    StreamCursor cursor_;
    std::size_t wordAt_ = 0;  // offset of the open word
    std::uint32_t word_ = 0;  // its bits so far
};

}  // namespace sfx::pack
