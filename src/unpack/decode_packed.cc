/*
 * Compiles the decoding loop of decode_packed_loop.inc into namespace portable and, on x86-64 with
 * a GCC-compatible compiler, a second time into withBmi2 with BMI2 instructions enabled. The
 * public decoders hold no decoding logic: each forwards its arguments to one of the two copies.
 * Where both exist, useBmi2 picks the copy on every call from the processor's features and the
 * build set by selectLoopBuild; elsewhere the portable copy takes every call.
 */
#include "unpack/decode_packed.h"

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstring>

#include "unpack/huffman_table.h"

namespace sfx::unpack {

namespace portable {
// The included text defines decodePackedLoop and decodeFlatLoop in whichever namespace surrounds
// it. The macro is undefined afterwards so that the second inclusion can define it as 1.
#define SFX_LOOP_BMI2 0
#include "unpack/decode_packed_loop.inc"
#undef SFX_LOOP_BMI2
}  // namespace portable

namespace {
// Shared by all decoders and read without synchronization, so it must not change while another
// thread may be starting a decode.
LoopBuild selectedBuild = LoopBuild::Chosen;
}  // namespace

void selectLoopBuild(LoopBuild build) { selectedBuild = build; }

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Every function of the BMI2 copy is built for BMI2, whichever the compiler: clang
// takes the target as an attribute on each function, gcc from its pragma.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("bmi,bmi2")
#endif
namespace withBmi2 {
#define SFX_LOOP_BMI2 1
#include "unpack/decode_packed_loop.inc"
#undef SFX_LOOP_BMI2
}  // namespace withBmi2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {
bool useBmi2() {
    // Asked once, at the first call. Both features are needed because the copy is compiled for
    // both.
    static const bool hasBmi2 = __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("bmi");
    // Only the processor's answer is cached, so a later selectLoopBuild still takes effect at the
    // next decode.
    return hasBmi2 && selectedBuild == LoopBuild::Chosen;
}
}  // namespace

PackedResult decodePacked(WorkArea& work, PackedIo& io, std::uint8_t chunkCount) {
    return useBmi2() ? withBmi2::decodePackedLoop(work, io, chunkCount)
                     : portable::decodePackedLoop(work, io, chunkCount);
}

PackedResult decodePackedFlat(WorkArea& work, std::span<const std::uint8_t> packed,
                              std::vector<std::uint8_t>& output, std::uint8_t chunkCount) {
    return useBmi2() ? withBmi2::decodeFlatLoop(work, packed, output, chunkCount)
                     : portable::decodeFlatLoop(work, packed, output, chunkCount);
}

PackedResult decodePackedFlat(WorkArea& work, std::span<const std::uint8_t> packed,
                              std::span<std::uint8_t> output, std::uint8_t chunkCount) {
    return useBmi2() ? withBmi2::decodeFlatLoop(work, packed, output, chunkCount)
                     : portable::decodeFlatLoop(work, packed, output, chunkCount);
}
#else
PackedResult decodePacked(WorkArea& work, PackedIo& io, std::uint8_t chunkCount) {
    return portable::decodePackedLoop(work, io, chunkCount);
}

PackedResult decodePackedFlat(WorkArea& work, std::span<const std::uint8_t> packed,
                              std::vector<std::uint8_t>& output, std::uint8_t chunkCount) {
    return portable::decodeFlatLoop(work, packed, output, chunkCount);
}

PackedResult decodePackedFlat(WorkArea& work, std::span<const std::uint8_t> packed,
                              std::span<std::uint8_t> output, std::uint8_t chunkCount) {
    return portable::decodeFlatLoop(work, packed, output, chunkCount);
}
#endif

}  // namespace sfx::unpack
