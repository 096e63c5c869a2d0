#include "pack/pack_judge.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "pack/greedy_parse.h"

namespace sfx::pack {
namespace {

// The order-0 entropy of the bytes, in bits a byte.
double byteEntropy(std::span<const std::uint8_t> data) {
    std::array<std::uint64_t, 256> counts{};
    for (std::uint8_t b : data) ++counts[b];
    double bits = 0;
    for (std::uint64_t c : counts)
        if (c != 0) bits -= double(c) * std::log2(double(c) / double(data.size()));
    return data.empty() ? 0 : bits / double(data.size());
}

}  // namespace

bool mightPack(std::span<const std::uint8_t> data) {
    // Where few byte values dominate, repeats of 2 and 3 bytes abound, which only the
    // higher levels' parses take: a hex listing, say.
    if (byteEntropy(data) < MIN_ENTROPY) return true;
    // No growing steps over stretches without a match: a file whose repeats begin late
    // (a compressed file with text behind it) must still show them.
    ParseOptions everyPosition;
    everyPosition.method = ParseMethod::Greedy;
    everyPosition.greedySkipShift = std::numeric_limits<std::uint32_t>::digits - 1;
    std::uint64_t matched = 0;
    for (const Sequence& s : parseGreedy(data, everyPosition)) matched += s.matchLength;
    return matched * MIN_MATCHED_SHARE >= data.size();
}

}  // namespace sfx::pack
