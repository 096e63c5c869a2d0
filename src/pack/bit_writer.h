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
    // The same once `count` more bits are written, without writing them: past the open
    // word's free bits, every 16 bits begun and the word of the next bit.
    std::uint64_t takenBeforeNextBitAfter(int count) const {
        int past = count - freeBits;
        return bytePosition + (past >= 0 ? 2 * std::uint64_t((past >> 4) + 1) : 0);
    }
};

// The bits and bytes of a stream, written into room made for them beforehand: no
// write checks a bound. Copied into a local for a hot loop, it holds nothing that the
// bytes it stores could be taken for, so its fields stay in registers there.
class BitStore {
public:
    // Appends `value`, `count` bits (0 to MAX_BITS) with none set above them, lowest
    // first.
    static constexpr int MAX_BITS = 48;
    void writeBits(std::uint64_t value, int count) {
        std::uint64_t bits = value << (16 - freeBits_);
        // Most values fit the open word, which is stored once it is full or the
        // stream ends.
        if (count < freeBits_) {
            word_ |= static_cast<std::uint32_t>(bits);
            freeBits_ -= count;
            return;
        }
        writeBitsAcrossWords(word_ | bits, 16 - freeBits_ + count);
    }
    // Appends literal bytes at the current byte position.
    void writeBytes(const std::uint8_t* from, std::size_t count) {
        if (count != 0) std::memcpy(data_ + size_, from, count);
        size_ += count;
    }
    // The same where SHORT_COPY bytes may be read at `from` and written here: a short
    // run goes in one fixed copy.
    static constexpr std::size_t SHORT_COPY = 16;
    void writeBytesWithSlack(const std::uint8_t* from, std::size_t count) {
        if (count <= SHORT_COPY)
            std::memcpy(data_ + size_, from, SHORT_COPY);
        else
            std::memcpy(data_ + size_, from, count);
        size_ += count;
    }

    // The byte position is the stream's size: the open word's place is taken.
    StreamCursor cursor() const { return {size_, freeBits_}; }

private:
    friend class BitWriter;

    // `bits`: the open word's 16 bits (its bits so far, if it is still open), then the
    // new ones; `total` of them, 16 to 64.
    void writeBitsAcrossWords(std::uint64_t bits, int total);
    void storeWord(std::size_t at, std::uint32_t word) {
        data_[at] = static_cast<std::uint8_t>(word);
        data_[at + 1] = static_cast<std::uint8_t>(word >> 8);
    }

    std::uint8_t* data_ = nullptr;  // the stream's first size_ bytes, then room
    std::size_t size_ = 0;
    std::size_t wordAt_ = 0;  // offset of the open word
    std::uint32_t word_ = 0;  // its bits so far
    int freeBits_ = 0;        // its unused bits; 0 = no open word
};

inline void BitStore::writeBitsAcrossWords(std::uint64_t bits, int total) {
    // The open word takes its 16 bits, if there is one; the words behind it lie at
    // the stream's end, where it stands now, and go there in one store.
    if (freeBits_ > 0) storeWord(wordAt_, static_cast<std::uint32_t>(bits));
    bits >>= 16;
    total -= 16;
    if (total == 0) {
        freeBits_ = 0;
        return;
    }
    int words = (total + 15) / 16;  // 1 to 3
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(data_ + size_, &bits, 8);
    } else {
        for (int b = 0; b < 8; ++b) data_[size_ + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    wordAt_ = size_ + 2 * std::size_t(words - 1);
    word_ = static_cast<std::uint32_t>(bits >> (16 * (words - 1))) & 0xFFFF;
    size_ += 2 * std::size_t(words);
    freeBits_ = 16 * words - total;
}

// A BitStore over a buffer of its own, which grows as it is written.
class BitWriter {
public:
    static constexpr int MAX_BITS = BitStore::MAX_BITS;
    static constexpr std::size_t SHORT_COPY = BitStore::SHORT_COPY;

    // Appends the low `count` bits of `value` (0 to MAX_BITS bits), lowest first.
    void writeBits(std::uint64_t value, int count) {
        ensure(8);
        store_.writeBits(value & ((std::uint64_t(1) << count) - 1), count);
    }
    // Room for this many more bytes without a reallocation.
    void reserve(std::size_t bytes) { ensure(bytes); }
    void writeBytes(std::span<const std::uint8_t> bytes) {
        ensure(bytes.size());
        store_.writeBytes(bytes.data(), bytes.size());
    }
    void writeBytesWithSlack(const std::uint8_t* from, std::size_t count) {
        ensure(std::max(count, SHORT_COPY));
        store_.writeBytesWithSlack(from, count);
    }

    StreamCursor cursor() const { return store_.cursor(); }

    // The store, with room for `bytes` more bytes, for a loop to write in unchecked;
    // `put` takes it back. Writes of up to SHORT_COPY literal bytes need SHORT_COPY of
    // room, whatever they take.
    BitStore take(std::size_t bytes) {
        ensure(bytes);
        return store_;
    }
    void put(const BitStore& store) { store_ = store; }

    // The stream's bytes. With `cutLastWord`, a last word whose high byte holds no used
    // bit (and that no literal byte follows) is cut to its low byte.
    std::vector<std::uint8_t> finish(bool cutLastWord = true) &&;

private:
    // Bytes past the stream's end that a wide store may write: the next write puts
    // its own bytes over them.
    static constexpr std::size_t SLACK = 8;

    void ensure(std::size_t more) {
        if (store_.size_ + more + SLACK > bytes_.size()) grow(more);
    }
    void grow(std::size_t more);

    std::vector<std::uint8_t> bytes_;
    BitStore store_;
};

}  // namespace sfx::pack
