#include "pack/bit_writer.h"

#include <algorithm>
#include <cstring>

namespace sfx::pack {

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
