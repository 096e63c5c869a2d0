/*
 * build() marks the NUL bytes in a bitmap and notes for each 64-bit word where the next NUL lies.
 * nulFrom() then answers with one mask and at most one jump. Until build() has run, size_ is 0 and
 * every lookup gives none.
 */
#include "volume/name_index.h"

#include <algorithm>
#include <bit>

namespace sfx::volume {

void NameIndex::build(std::span<const std::uint8_t> directory, std::uint16_t directorySize) {
    size_ = static_cast<std::uint32_t>(std::min<std::size_t>(directory.size(), directorySize));
    std::fill(std::begin(nulBits_), std::end(nulBits_), 0);
    for (std::uint32_t at = 0; at < size_; ++at)
        if (directory[at] == 0) nulBits_[at >> 6] |= std::uint64_t{1} << (at & 63);
    // The extra entry lets nulFrom() read word + 1 even for word 1023. Filling backwards lets an
    // empty word copy its successor's answer.
    nextNulWord_[WORDS] = NO_WORD;
    for (std::uint32_t w = WORDS; w-- > 0;)
        nextNulWord_[w] = nulBits_[w] != 0 ? static_cast<std::uint16_t>(w) : nextNulWord_[w + 1];
}

std::optional<std::uint32_t> NameIndex::nulFrom(std::uint32_t offset) const {
    if (offset >= size_) return std::nullopt;
    std::uint32_t word = offset >> 6;
    // The NULs of offset's own word at or behind it, else the next word that has one.
    std::uint64_t bits = nulBits_[word] & (~std::uint64_t{0} << (offset & 63));
    if (bits == 0) {
        word = nextNulWord_[word + 1];
        if (word == NO_WORD) return std::nullopt;
        bits = nulBits_[word];
    }
    return word * 64 + static_cast<std::uint32_t>(std::countr_zero(bits));
}

}  // namespace sfx::volume
