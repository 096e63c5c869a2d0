/*
 * Copies a token into a fixed buffer in upper case, and measures strings that end in a NUL.
 */
#include "common/copy_upper.h"

#include "common/dos_upper.h"

namespace sfx::common {

CopyResult copyUpper(std::span<const std::uint8_t> source, std::span<std::uint8_t> target) {
    if (target.empty()) return {0, false};
    std::size_t n = 0;
    for (; n < source.size(); ++n) {
        std::uint8_t c = source[n];
        if (c <= 0x20) break;
        // One slot stays kept for the NUL: a 4-byte target takes 3 characters, and a fourth
        // returns {3, false}.
        if (n + 1 >= target.size()) {
            target[n] = 0;
            return {n, false};
        }
        target[n] = common::dosUpper(c);
    }
    target[n] = 0;
    return {n, true};
}

std::size_t textLength(const std::uint8_t* text) {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace sfx::common
