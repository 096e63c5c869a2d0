// Where each name in a loaded directory ends, found in constant time. A hostile chain
// can start thousands of groups inside one long name, so scanning each name for its NUL
// would make a pass quadratic; the index is built in one look at the directory and
// serves every pass.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace sfx::volume {

class NameIndex {
public:
    // Indexes the NULs among the first `directorySize` bytes of `directory`.
    void build(std::span<const std::uint8_t> directory, std::uint16_t directorySize);

    // The offset of the first NUL at or behind `offset`, or none when no NUL lies
    // between `offset` and directorySize.
    std::optional<std::uint32_t> nulFrom(std::uint32_t offset) const;

private:
    static constexpr std::uint32_t WORDS = 0x10000 / 64;
    static constexpr std::uint16_t NO_WORD = 0xFFFF;

    // One bit per directory byte that is a NUL.
    std::uint64_t nulBits_[WORDS];
    // For each word, the first word at or behind it that holds a NUL, or NO_WORD.
    std::uint16_t nextNulWord_[WORDS + 1];
    std::uint32_t size_ = 0;
};

}  // namespace sfx::volume
