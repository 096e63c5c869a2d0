// The writing side of the packed stream: 16-bit little-endian words whose bits go in
// lowest first, with runs of literal bytes lying between the words.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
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
    // Appends the low `count` bits of `value` (0 to MAX_BITS bits), lowest first.
    static constexpr int MAX_BITS = 48;
    void writeBits(std::uint64_t value, int count) {
        std::uint64_t bits = (value & ((std::uint64_t(1) << count) - 1)) << (16 - cursor_.freeBits);
        // Most values fit the open word: one OR and the word stored again.
        if (count < cursor_.freeBits) {
            word_ |= static_cast<std::uint32_t>(bits);
            cursor_.freeBits -= count;
            storeWord(wordAt_, word_);
            return;
        }
        writeBitsAcrossWords(word_ | bits, 16 - cursor_.freeBits + count);
    }
    // Room for this many more bytes without a reallocation.
    void reserve(std::size_t bytes) { ensure(bytes); }
    // Appends literal bytes at the current byte position.
    void writeBytes(std::span<const std::uint8_t> bytes);
    // The same for `count` bytes at `from`, where SHORT_COPY bytes may be read there:
    // a short run goes in one fixed copy.
    static constexpr std::size_t SHORT_COPY = 16;
    void writeBytesWithSlack(const std::uint8_t* from, std::size_t count) {
        ensure(std::max(count, SHORT_COPY));
        if (count <= SHORT_COPY)
            std::memcpy(bytes_.data() + size_, from, SHORT_COPY);
        else
            std::memcpy(bytes_.data() + size_, from, count);
        size_ += count;
        cursor_.bytePosition += count;
    }

    const StreamCursor& cursor() const { return cursor_; }

    // The stream's bytes. With `cutLastWord`, a last word whose high byte holds no used
    // bit (and that no literal byte follows) is cut to its low byte.
    std::vector<std::uint8_t> finish(bool cutLastWord = true) &&;

private:
    // Bytes past the stream's end that a wide store may write: the next write puts
    // its own bytes over them.
    static constexpr std::size_t SLACK = 8;

    // `bits`: the open word's 16 bits (its bits so far, if it is still open), then the
    // new ones; `total` of them, 16 to 64.
    void writeBitsAcrossWords(std::uint64_t bits, int total);
    void ensure(std::size_t more) {
        if (size_ + more + SLACK > bytes_.size()) grow(more);
    }
    void grow(std::size_t more);
    void storeWord(std::size_t at, std::uint32_t word) {
        bytes_[at] = static_cast<std::uint8_t>(word);
        bytes_[at + 1] = static_cast<std::uint8_t>(word >> 8);
    }

    std::vector<std::uint8_t> bytes_;  // the stream's first size_ bytes, then room
    std::size_t size_ = 0;
    StreamCursor cursor_;
    std::size_t wordAt_ = 0;  // offset of the open word
    std::uint32_t word_ = 0;  // its bits so far
};

inline void BitWriter::writeBitsAcrossWords(std::uint64_t bits, int total) {
    // The open word takes its 16 bits, if there is one; the words behind it lie at
    // the stream's end, where it stands now, and go there in one store.
    if (cursor_.freeBits > 0) storeWord(wordAt_, static_cast<std::uint32_t>(bits));
    bits >>= 16;
    total -= 16;
    if (total == 0) {
        cursor_.freeBits = 0;
        return;
    }
    int words = (total + 15) / 16;  // 1 to 3
    ensure(2 * std::size_t(words));
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bytes_.data() + size_, &bits, 8);
    } else {
        for (int b = 0; b < 8; ++b) bytes_[size_ + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    wordAt_ = size_ + 2 * std::size_t(words - 1);
    word_ = static_cast<std::uint32_t>(bits >> (16 * (words - 1))) & 0xFFFF;
    size_ += 2 * std::size_t(words);
    cursor_.bytePosition += 2 * std::uint64_t(words);
    cursor_.freeBits = 16 * words - total;
}

}  // namespace sfx::pack
