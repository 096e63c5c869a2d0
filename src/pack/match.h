// What every match finder shares: a match, the measure of a common prefix, and the
// loads and hashes of a position's first bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace sfx::pack {

struct Match {
    std::uint32_t length = 0;
    std::uint32_t distance = 0;
};

// Common prefix of a and b, at most `limit` bytes.
std::uint32_t commonLength(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t limit);

// The same, with its first word compared in line: where most prefixes end, in a
// finder's inner loop.
inline std::uint32_t commonLengthInLine(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t limit) {
    if (limit < 8) return commonLength(a, b, limit);
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return static_cast<std::uint32_t>(std::countr_zero(x ^ y) / 8);
    return 8 + commonLength(a + 8, b + 8, limit - 8);
}

inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The first two bytes, for a table of every pair.
inline std::uint32_t pairOf(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }

// The first four bytes hashed to `bits` bits.
inline std::uint32_t hash4(const std::uint8_t* p, int bits) { return (load32(p) * 2654435761u) >> (32 - bits); }

// The first three bytes hashed to `bits` bits.
inline std::uint32_t hash3(const std::uint8_t* p, int bits) {
    std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
    return (v * 2654435761u) >> (32 - bits);
}

// The same hash, from one load, where four bytes can be read.
inline std::uint32_t hash3Loaded(const std::uint8_t* p, int bits) {
    return ((load32(p) & 0xFFFFFF) * 2654435761u) >> (32 - bits);
}

}  // namespace sfx::pack
