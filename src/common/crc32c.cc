#include "common/crc32c.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SFX_CRC32C_SSE42 1
#endif

namespace sfx::common {
namespace {

constexpr std::uint32_t POLYNOMIAL = 0x82F63B78;

// Eight tables, so that eight bytes fold in one step.
struct Tables {
    std::uint32_t t[8][256];
};

constexpr Tables makeTables() {
    Tables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t crc = n;
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? crc >> 1 ^ POLYNOMIAL : crc >> 1;
        tables.t[0][n] = crc;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < 8; ++k) tables.t[k][n] = tables.t[k - 1][n] >> 8 ^ tables.t[0][tables.t[k - 1][n] & 0xFF];
    return tables;
}

constexpr Tables TABLES = makeTables();

#ifdef SFX_CRC32C_SSE42

// The product of two polynomials modulo the CRC's, both reflected (bit 31 is x^0).
constexpr std::uint32_t multiplyModulo(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = b & 1 ? b >> 1 ^ POLYNOMIAL : b >> 1;
    }
    return product;
}

// What `count` zero bytes do to a CRC register: a multiplication by x^(8 count),
// applied a byte of the register at a time from four tables.
struct Shift {
    std::uint32_t t[4][256];
};

constexpr Shift makeShift(std::size_t count) {
    std::uint32_t power = 1u << 31;  // x^0
    std::uint32_t square = 1u << 23;  // x^8, squared as count's bits are taken
    for (std::size_t n = count; n != 0; n >>= 1) {
        if (n & 1) power = multiplyModulo(power, square);
        square = multiplyModulo(square, square);
    }
    Shift shift{};
    for (int k = 0; k < 4; ++k)
        for (std::uint32_t b = 0; b < 256; ++b) shift.t[k][b] = multiplyModulo(power, b << (8 * k));
    return shift;
}

std::uint32_t shifted(const Shift& shift, std::uint32_t crc) {
    return shift.t[0][crc & 0xFF] ^ shift.t[1][crc >> 8 & 0xFF] ^ shift.t[2][crc >> 16 & 0xFF] ^
           shift.t[3][crc >> 24];
}

// The instruction takes three cycles and can start one a cycle: three stretches of
// the bytes run side by side, and the registers of the second and third, which start
// from zero, are joined behind the first by the shift of their length.
constexpr std::size_t LONG_STRETCH = 4096;
constexpr std::size_t SHORT_STRETCH = 256;
constexpr Shift LONG_SHIFT = makeShift(LONG_STRETCH);
constexpr Shift SHORT_SHIFT = makeShift(SHORT_STRETCH);

[[gnu::target("sse4.2")]] inline std::uint64_t threeStretches(std::uint64_t crc, const std::uint8_t*& bytes,
                                                              std::size_t& count, std::size_t stretch,
                                                              const Shift& shift) {
    while (count >= 3 * stretch) {
        std::uint64_t second = 0, third = 0;
        for (std::size_t at = 0; at < stretch; at += 8) {
            std::uint64_t a, b, c;
            std::memcpy(&a, bytes + at, 8);
            std::memcpy(&b, bytes + stretch + at, 8);
            std::memcpy(&c, bytes + 2 * stretch + at, 8);
            crc = _mm_crc32_u64(crc, a);
            second = _mm_crc32_u64(second, b);
            third = _mm_crc32_u64(third, c);
        }
        crc = shifted(shift, static_cast<std::uint32_t>(crc)) ^ second;
        crc = shifted(shift, static_cast<std::uint32_t>(crc)) ^ third;
        bytes += 3 * stretch;
        count -= 3 * stretch;
    }
    return crc;
}

// The processor's own CRC-32C instruction, eight bytes a step; the same values.
[[gnu::target("sse4.2")]] std::uint32_t updateInstruction(std::uint32_t crc, const std::uint8_t* bytes,
                                                          std::size_t count) {
    std::uint64_t wide = ~crc;
    wide = threeStretches(wide, bytes, count, LONG_STRETCH, LONG_SHIFT);
    wide = threeStretches(wide, bytes, count, SHORT_STRETCH, SHORT_SHIFT);
    for (; count >= 8; count -= 8, bytes += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        wide = _mm_crc32_u64(wide, word);
    }
    auto narrow = static_cast<std::uint32_t>(wide);
    for (; count > 0; --count, ++bytes) narrow = _mm_crc32_u8(narrow, *bytes);
    return ~narrow;
}

bool hasInstruction() {
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}

#endif

}  // namespace

std::uint32_t updateCrc32c(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
#ifdef SFX_CRC32C_SSE42
    if (hasInstruction()) return updateInstruction(crc, bytes, count);
#endif
    return updateCrc32cSliced(crc, bytes, count);
}

std::uint32_t updateCrc32cSliced(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
    crc = ~crc;
    const auto& t = TABLES.t;
    for (; count >= 8; count -= 8, bytes += 8) {
        std::uint32_t low = crc ^ (std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                                   std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24);
        crc = t[7][low & 0xFF] ^ t[6][low >> 8 & 0xFF] ^ t[5][low >> 16 & 0xFF] ^ t[4][low >> 24] ^
              t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
    }
    for (; count > 0; --count, ++bytes) crc = crc >> 8 ^ t[0][(crc ^ *bytes) & 0xFF];
    return ~crc;
}

}  // namespace sfx::common
