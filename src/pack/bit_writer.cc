#include "pack/bit_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace sfx::pack {

void BitWriter::writeBitsAcrossWords(std::uint64_t bits, int total) {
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

void BitWriter::grow(std::size_t more) {
    bytes_.resize(std::max(size_ + more + SLACK, 2 * bytes_.size()));
}

void BitWriter::writeBytes(std::span<const std::uint8_t> bytes) {
    ensure(bytes.size());
    if (!bytes.empty()) std::memcpy(bytes_.data() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    cursor_.bytePosition += bytes.size();
}

std::vector<std::uint8_t> BitWriter::finish(bool cutLastWord) && {
    bytes_.resize(size_);
    bool lastIsWord = !bytes_.empty() && wordAt_ + 2 == bytes_.size() && cursor_.freeBits < 16;
    if (cutLastWord && lastIsWord && cursor_.freeBits >= 8) bytes_.pop_back();
    return std::move(bytes_);
}

}  // namespace sfx::pack
