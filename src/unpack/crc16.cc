#include "unpack/crc16.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SFX_CRC16_CLMUL 1
#endif

namespace sfx::unpack {
namespace {

using Table = std::array<std::uint16_t, 256>;

// Entry i is i shifted right eight times, each shift followed by an XOR with 0xA001
// when the bit shifted out was 1. Further tables advance a byte through 8 more zeros
// each, for slicing by eight.
constexpr std::array<Table, 8> makeCrc16Tables() {
    std::array<Table, 8> tables{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        tables[0][i] = static_cast<std::uint16_t>(crc);
    }
    for (int t = 1; t < 8; ++t)
        for (unsigned i = 0; i < 256; ++i) {
            std::uint16_t v = tables[t - 1][i];
            tables[t][i] = static_cast<std::uint16_t>(tables[0][v & 0xFF] ^ (v >> 8));
        }
    return tables;
}

constexpr std::array<Table, 8> CRC16_TABLES = makeCrc16Tables();

#ifdef SFX_CRC16_CLMUL

// x^k mod P for P = x^16 + x^15 + x^2 + 1, in plain bit order (bit i: x^i).
constexpr std::uint64_t powerModP(int k) {
    std::uint32_t r = 1;
    for (int i = 0; i < k; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x18005;
    }
    return r;
}

// The constant as a reflected 64-bit lane: bit j holds x^(63 - j).
constexpr std::uint64_t reflected(std::uint64_t value) {
    std::uint64_t r = 0;
    for (int i = 0; i < 64; ++i)
        if (value >> i & 1) r |= std::uint64_t(1) << (63 - i);
    return r;
}

// A 16-byte block is a polynomial of degree below 128 with its first byte's bit 0 the
// highest term. Folding it over n blocks multiplies its high half by x^(128n + 64)
// and its low half by x^(128n); a carry-less product of reflected lanes carries one
// extra factor x, which the constants leave out.
constexpr std::uint64_t FOLD8_HIGH = reflected(powerModP(128 * 8 + 63));
constexpr std::uint64_t FOLD8_LOW = reflected(powerModP(128 * 8 - 1));
constexpr std::uint64_t FOLD1_HIGH = reflected(powerModP(128 + 63));
constexpr std::uint64_t FOLD1_LOW = reflected(powerModP(128 - 1));
// Sixteen blocks a step, four to each 512-bit lane.
constexpr std::uint64_t FOLD16_HIGH = reflected(powerModP(128 * 16 + 63));
constexpr std::uint64_t FOLD16_LOW = reflected(powerModP(128 * 16 - 1));
// Thirty-two, four to each of eight.
constexpr std::uint64_t FOLD32_HIGH = reflected(powerModP(128 * 32 + 63));
constexpr std::uint64_t FOLD32_LOW = reflected(powerModP(128 * 32 - 1));

// The block at offset `at`, stored at the same offset of `to` too when COPY (`to` is
// null otherwise, and no address is formed from it).
template <bool COPY>
[[gnu::target("sse4.1")]] inline __m128i load(const std::uint8_t* from, std::uint8_t* to, std::size_t at) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    if constexpr (COPY) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), v);
    return v;
}

template <bool COPY>
[[gnu::target("avx512f")]] inline __m512i loadWide(const std::uint8_t* from, std::uint8_t* to, std::size_t at) {
    __m512i v = _mm512_loadu_si512(from + at);
    if constexpr (COPY) _mm512_storeu_si512(to + at, v);
    return v;
}

[[gnu::target("pclmul,sse4.1")]] inline __m128i fold(__m128i acc, __m128i k, __m128i next) {
    __m128i high = _mm_clmulepi64_si128(acc, k, 0x00);
    __m128i low = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// Folds whole 128-byte steps; returns the bytes consumed. The result is the CRC of
// the folded block, which is congruent to everything read.
// With COPY, every block is also stored at `to`, as it is loaded.
template <bool COPY>
[[gnu::target("pclmul,sse4.1")]] std::size_t foldClmul(std::uint16_t& crc, const std::uint8_t* bytes,
                                                        std::uint8_t* to, std::size_t length) {
    __m128i acc[8];
    for (int i = 0; i < 8; ++i) acc[i] = load<COPY>(bytes, to, 16 * i);
    // The running CRC enters as an XOR over the first two bytes.
    acc[0] = _mm_xor_si128(acc[0], _mm_cvtsi32_si128(crc));
    const __m128i k8 = _mm_set_epi64x(static_cast<long long>(FOLD8_LOW), static_cast<long long>(FOLD8_HIGH));
    std::size_t done = 128;
    for (; done + 128 <= length; done += 128) {
        for (int i = 0; i < 8; ++i) acc[i] = fold(acc[i], k8, load<COPY>(bytes, to, done + 16 * i));
    }
    const __m128i k1 = _mm_set_epi64x(static_cast<long long>(FOLD1_LOW), static_cast<long long>(FOLD1_HIGH));
    __m128i all = acc[0];
    for (int i = 1; i < 8; ++i) all = fold(all, k1, acc[i]);
    alignas(16) std::uint8_t block[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(block), all);
    crc = updateCrc16Sliced(0, block, 16);
    return done;
}

// Four blocks folded over `k`'s distance onto the four of `next`, in one 512-bit lane.
[[gnu::target("vpclmulqdq,avx512f")]] inline __m512i foldLanes(__m512i acc, __m512i k, __m512i next) {
    __m512i high = _mm512_clmulepi64_epi128(acc, k, 0x00);
    __m512i low = _mm512_clmulepi64_epi128(acc, k, 0x11);
    // XOR of all three: the truth table 0x96.
    return _mm512_ternarylogic_epi64(high, low, next, 0x96);
}

[[gnu::target("avx512f")]] inline __m512i wideConstant(std::uint64_t high, std::uint64_t low) {
    const long long h = static_cast<long long>(high), l = static_cast<long long>(low);
    return _mm512_set_epi64(l, h, l, h, l, h, l, h);
}

// The same fold 64 x REGISTERS bytes a step, four blocks in each 512-bit register.
// Eight registers keep more products in flight over a long run; they are folded into
// four at its end.
template <bool COPY, int REGISTERS>
[[gnu::target("vpclmulqdq,avx512f,pclmul,sse4.1")]] std::size_t foldWide(std::uint16_t& crc, const std::uint8_t* bytes,
                                                                         std::uint8_t* to, std::size_t length) {
    static_assert(REGISTERS == 4 || REGISTERS == 8);
    constexpr std::size_t STEP = 64 * REGISTERS;
    __m512i acc[REGISTERS];
    for (int i = 0; i < REGISTERS; ++i) acc[i] = loadWide<COPY>(bytes, to, 64 * i);
    acc[0] = _mm512_xor_si512(acc[0], _mm512_zextsi128_si512(_mm_cvtsi32_si128(crc)));
    const __m512i k16 = wideConstant(FOLD16_HIGH, FOLD16_LOW);
    const __m512i kStep = REGISTERS == 8 ? wideConstant(FOLD32_HIGH, FOLD32_LOW) : k16;
    std::size_t done = STEP;
    for (; done + STEP <= length; done += STEP)
        for (int i = 0; i < REGISTERS; ++i) acc[i] = foldLanes(acc[i], kStep, loadWide<COPY>(bytes, to, done + 64 * i));
    if constexpr (REGISTERS == 8)
        for (int i = 0; i < 4; ++i) acc[i] = foldLanes(acc[i], k16, acc[i + 4]);
    // The sixteen blocks in order, folded into one as the narrow form ends.
    alignas(64) std::uint8_t blocks[256];
    for (int i = 0; i < 4; ++i) _mm512_store_si512(blocks + 64 * i, acc[i]);
    const __m128i k1 = _mm_set_epi64x(static_cast<long long>(FOLD1_LOW), static_cast<long long>(FOLD1_HIGH));
    __m128i all = _mm_load_si128(reinterpret_cast<const __m128i*>(blocks));
    for (int i = 1; i < 16; ++i) all = fold(all, k1, _mm_load_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)));
    alignas(16) std::uint8_t block[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(block), all);
    crc = updateCrc16Sliced(0, block, 16);
    return done;
}

bool hasWideClmul() {
    static const bool has = __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

bool hasClmul() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

#endif

}  // namespace

std::uint16_t updateCrc16Bytewise(std::uint16_t crc, const std::uint8_t* bytes, std::size_t length) {
    const Table& table = CRC16_TABLES[0];
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>(table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

std::uint16_t updateCrc16Sliced(std::uint16_t crc, const std::uint8_t* bytes, std::size_t length) {
    const auto& t = CRC16_TABLES;
    for (; length >= 8; length -= 8, bytes += 8) {
        unsigned x = crc ^ (bytes[0] | bytes[1] << 8);
        crc = static_cast<std::uint16_t>(t[7][x & 0xFF] ^ t[6][x >> 8] ^ t[5][bytes[2]] ^ t[4][bytes[3]] ^
                                         t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]]);
    }
    return updateCrc16Bytewise(crc, bytes, length);
}

namespace {

// The CRC of `length` bytes, which with COPY are copied to `to` in the same pass.
template <bool COPY>
std::uint16_t crc16Pass(std::uint16_t crc, const std::uint8_t* bytes, [[maybe_unused]] std::uint8_t* to,
                        std::size_t length) {
#ifdef SFX_CRC16_CLMUL
    if (length >= 512 && hasWideClmul()) {
        std::size_t done = length >= 1024 ? foldWide<COPY, 8>(crc, bytes, to, length)
                                          : foldWide<COPY, 4>(crc, bytes, to, length);
        bytes += done;
        if constexpr (COPY) to += done;
        length -= done;
    }
    if (length >= 256 && hasClmul()) {
        std::size_t done = foldClmul<COPY>(crc, bytes, to, length);
        bytes += done;
        if constexpr (COPY) to += done;
        length -= done;
    }
#endif
    if constexpr (COPY) std::memcpy(to, bytes, length);
    return updateCrc16Sliced(crc, bytes, length);
}

}  // namespace

std::uint16_t updateCrc16(std::uint16_t crc, const std::uint8_t* bytes, std::size_t length) {
    return crc16Pass<false>(crc, bytes, nullptr, length);
}

std::uint16_t copyWithCrc16(std::uint16_t crc, const std::uint8_t* from, std::uint8_t* to, std::size_t length) {
    return crc16Pass<true>(crc, from, to, length);
}

}  // namespace sfx::unpack
