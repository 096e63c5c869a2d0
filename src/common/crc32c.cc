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

// The processor's own CRC-32C instruction, eight bytes a step; the same values.
[[gnu::target("sse4.2")]] std::uint32_t updateInstruction(std::uint32_t crc, const std::uint8_t* bytes,
                                                          std::size_t count) {
    std::uint64_t wide = ~crc;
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
