#include "pack/bit_writer.h"

namespace sfx::pack {

void BitWriter::writeBitsAcrossWords(std::uint32_t value, int count) {
    std::uint64_t bits = value & ((std::uint64_t(1) << count) - 1);
    // The open word's free bits first; the words behind it lie at the stream's end,
    // where it stands now.
    if (cursor_.freeBits > 0) {
        word_ |= static_cast<std::uint32_t>(bits << (16 - cursor_.freeBits)) & 0xFFFF;
        storeWord();
        bits >>= cursor_.freeBits;
        count -= cursor_.freeBits;
        cursor_.freeBits = 0;
    }
    if (count == 0) return;
    int words = (count + 15) / 16;  // 1 or 2
    std::size_t at = bytes_.size();
    bytes_.resize(at + 2 * std::size_t(words));
    for (int w = 0; w < words; ++w) {
        wordAt_ = at + 2 * std::size_t(w);
        word_ = static_cast<std::uint32_t>(bits >> (16 * w)) & 0xFFFF;
        storeWord();
    }
    cursor_.bytePosition += 2 * std::uint64_t(words);
    cursor_.freeBits = 16 * words - count;
}

void BitWriter::writeBytes(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    cursor_.bytePosition += bytes.size();
}

std::vector<std::uint8_t> BitWriter::finish(bool cutLastWord) && {
    bool lastIsWord = !bytes_.empty() && wordAt_ + 2 == bytes_.size() && cursor_.freeBits < 16;
    if (cutLastWord && lastIsWord && cursor_.freeBits >= 8) bytes_.pop_back();
    return std::move(bytes_);
}

}  // namespace sfx::pack
