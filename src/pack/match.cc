/*
 * Compares eight bytes at a time, then singly, never reading past `limit`.
 */
#include "pack/match.h"

#include <bit>

namespace sfx::pack {

std::uint32_t commonLength(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t limit) {
    std::uint32_t n = 0;
    while (n + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        // Little-endian loads put the first differing byte lowest: 18 trailing zeros / 8 = 2 equal
        // bytes.
        if (x != y) return n + static_cast<std::uint32_t>(std::countr_zero(x ^ y) / 8);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

}  // namespace sfx::pack
