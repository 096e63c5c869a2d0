#include "pack/hash_chains.h"

#include <algorithm>

namespace sfx::pack {
namespace {

constexpr int HASH_BITS = 16;   // chain heads
constexpr int HASH3_BITS = 14;  // the latest position of 3 bytes
constexpr std::int32_t NONE = -1;
// Links are kept for one window of positions: a link is overwritten only once its
// position lies farther back than any match may reach.
constexpr std::uint32_t WINDOW = MAX_DISTANCE;

// The chains link positions that share their first CHAIN_BYTES bytes. Shorter matches
// pay only close by, where the latest position of their 2 or 3 bytes finds them.
constexpr std::uint32_t CHAIN_BYTES = 4;

std::uint32_t hashChain(const std::uint8_t* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, CHAIN_BYTES);
    return static_cast<std::uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - HASH_BITS));
}

}  // namespace

HashChains::HashChains(std::span<const std::uint8_t> data, const ParseOptions& options)
    : data_(data), options_(options), head_(std::size_t(1) << HASH_BITS, NONE),
      head3_(std::size_t(1) << HASH3_BITS, NONE), pairHead_(std::size_t(1) << 16, NONE),
      prev_(WINDOW, NONE) {}

void HashChains::insert(std::uint32_t at) {
    const std::uint8_t* p = data_.data() + at;
    std::size_t left = data_.size() - at;
    if (left >= CHAIN_BYTES) {
        std::uint32_t h = hashChain(p);
        prev_[at & (WINDOW - 1)] = head_[h];
        head_[h] = static_cast<std::int32_t>(at);
    }
    if (left >= 3) head3_[hash3(p, HASH3_BITS)] = static_cast<std::int32_t>(at);
    if (left >= 2) pairHead_[pairOf(p)] = static_cast<std::int32_t>(at);
}

Match HashChains::find(std::uint32_t at, int chain) const {
    Match best;
    int bestGain = 0;
    std::uint32_t left = static_cast<std::uint32_t>(data_.size() - at);
    std::uint32_t limit = std::min(left, MAX_MATCH);
    if (limit < MIN_MATCH) return best;
    const std::uint8_t* p = data_.data() + at;
    auto consider = [&](std::int32_t candidate, std::uint32_t least) {
        if (candidate == NONE) return;
        std::uint32_t distance = at - static_cast<std::uint32_t>(candidate);
        if (distance > MAX_DISTANCE) return;
        std::uint32_t length = commonLength(p, data_.data() + candidate, limit);
        if (length < least) return;
        int gain = matchGain(length, distance);
        if (gain > bestGain) {
            best = {length, distance};
            bestGain = gain;
        }
    };
    // Short matches are worth most close by; the latest position is the closest.
    if (limit >= 2) consider(pairHead_[pairOf(p)], 2);
    if (limit >= 3) consider(head3_[hash3(p, HASH3_BITS)], 3);
    if (limit >= CHAIN_BYTES) {
        std::int32_t candidate = head_[hashChain(p)];
        std::uint32_t nice = std::min(options_.niceLength, limit);
        std::uint32_t first = load32(p);
        while (candidate != NONE && chain-- > 0) {
            std::uint32_t distance = at - static_cast<std::uint32_t>(candidate);
            if (distance > MAX_DISTANCE) break;
            const std::uint8_t* q = data_.data() + candidate;
            // Only a match that also holds the byte past the best length can beat it.
            if (load32(q) == first && (best.length >= limit || q[best.length] == p[best.length])) {
                std::uint32_t length = commonLengthInLine(p, q, limit);
                if (length > best.length) {
                    int gain = matchGain(length, distance);
                    if (gain > bestGain) {
                        best = {length, distance};
                        bestGain = gain;
                        if (length >= nice) break;
                    }
                }
            }
            candidate = prev_[static_cast<std::uint32_t>(candidate) & (WINDOW - 1)];
        }
    }
    return best;
}

}  // namespace sfx::pack
