/*
 * Enlarges the writer's buffer and, at the end, stores the word still open and trims the buffer to
 * the stream's size.
 */
#include "pack/bit_writer.h"

#include <algorithm>
#include <cstring>

namespace sfx::pack {

void BitWriter::grow(std::size_t more) {
    bytes_.resize(std::max(store_.size_ + more + SLACK, 2 * bytes_.size()));
    // The resize may have moved the bytes, so the store's pointer is renewed.
    store_.data_ = bytes_.data();
}

std::vector<std::uint8_t> BitWriter::finish(bool cutLastWord) && {
    if (store_.freeBits_ > 0) store_.storeWord(store_.wordAt_, store_.word_);
    bytes_.resize(store_.size_);
    bool lastIsWord = !bytes_.empty() && store_.wordAt_ + 2 == bytes_.size() && store_.freeBits_ < 16;
    if (cutLastWord && lastIsWord && store_.freeBits_ >= 8) bytes_.pop_back();
    return std::move(bytes_);
}

}  // namespace sfx::pack
