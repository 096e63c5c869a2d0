#include "pack/bit_writer.h"

namespace sfx::pack {

void BitWriter::writeBitsAcrossWords(std::uint32_t value, int count) {
    while (count > 0) {
        if (cursor_.freeBits == 0) {
            wordAt_ = bytes_.size();
            bytes_.push_back(0);
            bytes_.push_back(0);
            cursor_.bytePosition += 2;
            cursor_.freeBits = 16;
            word_ = 0;
        }
        int take = count < cursor_.freeBits ? count : cursor_.freeBits;  // at most 16
        word_ |= (value & ((std::uint32_t(1) << take) - 1)) << (16 - cursor_.freeBits);
        cursor_.freeBits -= take;
        value >>= take;
        count -= take;
        storeWord();
    }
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
