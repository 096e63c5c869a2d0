#include "pack/match_tree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "pack/encoder.h"

namespace sfx::pack {
namespace {

constexpr int HASH_BITS = 16;
constexpr int HASH3_BITS = 15;  // the newest position of 3 bytes, beside a tree of 4
constexpr std::int32_t NONE = -1;
// The tree's links live in a cycle longer than any distance, so a link is overwritten
// only once its position is out of reach.
constexpr std::uint32_t CYCLE = 1u << 16;
static_assert(CYCLE > MAX_DISTANCE);

// Data shorter than the cycle needs links for its own positions alone: the cycle's
// length, less one, for `size` bytes.
std::uint32_t cycleMaskFor(std::size_t size) {
    return std::bit_ceil(static_cast<std::uint32_t>(std::clamp<std::size_t>(size, 1, CYCLE))) - 1;
}

// `count` entries of NONE, all bits set: one memset, however the build instruments loops.
std::unique_ptr<std::int32_t[]> emptyTable(std::size_t count) {
    static_assert(NONE == -1);
    auto table = std::make_unique_for_overwrite<std::int32_t[]>(count);
    std::memset(table.get(), 0xFF, count * sizeof(std::int32_t));
    return table;
}

}  // namespace

MatchTree::MatchTree(std::span<const std::uint8_t> data, int depth, std::uint32_t niceLength, int keyBytes)
    : data_(data), depth_(depth), niceLength_(std::max<std::uint32_t>(niceLength, 3)), keyBytes_(keyBytes == 4 ? 4 : 3),
      head_(emptyTable(std::size_t(1) << HASH_BITS)),
      head3_(keyBytes_ == 4 ? emptyTable(std::size_t(1) << HASH3_BITS) : nullptr),
      pairHead_(emptyTable(std::size_t(1) << 16)),
      cycleMask_(cycleMaskFor(data.size())),
      children_(emptyTable(2 * (std::size_t(cycleMask_) + 1))) {}

template <bool REPORT>
Match* MatchTree::walk(std::uint32_t at, Match* out) {
    const std::uint8_t* p = data_.data() + at;
    const std::uint32_t left = static_cast<std::uint32_t>(std::min<std::size_t>(data_.size() - at, MAX_MATCH));
    if (left < MIN_MATCH) return out;
    Match* const firstOut = out;
    std::uint32_t best = 1;

    // The nearest pair: a 2-byte match pays only close by, where the tree may not look.
    std::int32_t& pairSlot = pairHead_[pairOf(p)];
    if (REPORT && pairSlot != NONE && at - static_cast<std::uint32_t>(pairSlot) <= MAX_DISTANCE) {
        std::uint32_t length = commonLengthInLine(p, data_.data() + pairSlot, std::min(left, niceLength_));
        *out++ = {length, at - static_cast<std::uint32_t>(pairSlot)};
        best = length;
    }
    pairSlot = static_cast<std::int32_t>(at);
    if (left < 3) return out;
    const std::uint32_t limit = std::min(left, niceLength_);

    // A tree of 4 bytes: the nearest 3 bytes beside it, where the tree does not look.
    if (keyBytes_ == 4) {
        std::int32_t& slot3 = head3_[hash3(p, HASH3_BITS)];
        if (REPORT && slot3 != NONE && at - static_cast<std::uint32_t>(slot3) <= MAX_DISTANCE) {
            std::uint32_t length = commonLength(p, data_.data() + slot3, limit);
            if (length > best && length >= 3) {
                *out++ = {length, at - static_cast<std::uint32_t>(slot3)};
                best = length;
            }
        }
        slot3 = static_cast<std::int32_t>(at);
        if (left < 4) return out;
    }

    // Walk down from the newest position of the same hash, splitting the tree at `at`:
    // `smaller` and `larger` are the links still to be set on either side.
    std::int32_t& root = head_[keyBytes_ == 4 ? hash4(p, HASH_BITS)
                               : left >= 4    ? hash3Loaded(p, HASH_BITS)
                                              : hash3(p, HASH_BITS)];
    std::int32_t candidate = root;
    root = static_cast<std::int32_t>(at);
    std::int32_t* smaller = &children_[2 * (at & cycleMask_)];
    std::int32_t* larger = smaller + 1;
    std::uint32_t smallerLength = 0, largerLength = 0;
    for (int depth = depth_;; --depth) {
        if (candidate == NONE || at - static_cast<std::uint32_t>(candidate) > MAX_DISTANCE || depth == 0) {
            *smaller = *larger = NONE;
            break;
        }
        const std::uint8_t* q = data_.data() + candidate;
        std::int32_t* links = &children_[2 * (static_cast<std::uint32_t>(candidate) & cycleMask_)];
        std::uint32_t length = std::min(smallerLength, largerLength);
        length += commonLengthInLine(p + length, q + length, limit - length);
        if (REPORT && length > best) {
            *out++ = {length, at - static_cast<std::uint32_t>(candidate)};
            best = length;
        }
        if (length >= limit) {
            // As long as the search goes: `at` takes the candidate's place in the tree.
            *smaller = links[0];
            *larger = links[1];
            break;
        }
        if (q[length] < p[length]) {
            *smaller = candidate;
            smaller = links + 1;
            candidate = *smaller;
            smallerLength = length;
        } else {
            *larger = candidate;
            larger = links;
            candidate = *larger;
            largerLength = length;
        }
    }

    // A match that ended the search is measured out to its whole length.
    if (REPORT && out > firstOut && out[-1].length >= limit && limit < left) {
        Match& longest = out[-1];
        longest.length += commonLength(p + longest.length, p + longest.length - longest.distance,
                                       left - longest.length);
    }
    return out;
}

Match* MatchTree::find(std::uint32_t at, Match* out) { return walk<true>(at, out); }

void MatchTree::skip(std::uint32_t at) { walk<false>(at, nullptr); }

}  // namespace sfx::pack
