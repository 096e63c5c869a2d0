// copyUpper: the one copy through which tokens and names reach a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sfx::common {

struct CopyResult {
    std::size_t length;  // characters stored before the NUL
    bool fits;           // false when the target ran out of room before the ending byte
};

// Every byte of 0x61 or more is lowered by 0x20 (so '|' becomes '\'), and the copy
// ends at the first byte of 0x20 or less, or at the end of `source`, with a NUL. When
// `target` is too small, it keeps what fits and its NUL, and `fits` is false.
CopyResult copyUpper(std::span<const std::uint8_t> source, std::span<std::uint8_t> target);

// The length of a NUL-terminated string.
std::size_t textLength(const std::uint8_t* text);

}  // namespace sfx::common
