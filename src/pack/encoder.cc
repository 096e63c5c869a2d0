#include "pack/encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "pack/match_finder.h"
#include "pack/optimal_parse.h"
#include "pack/table_writer.h"

namespace sfx::pack {
namespace {

constexpr int HASH_BITS = 16;   // chain heads
constexpr int HASH3_BITS = 14;  // the latest position of 3 bytes
constexpr std::int32_t NONE = -1;
// Links are kept for one window of positions: a link is overwritten only once its
// position lies farther back than any match may reach.
constexpr std::uint32_t WINDOW = MAX_DISTANCE;

std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The chains link positions that share their first CHAIN_BYTES bytes. Shorter matches
// pay only close by, where the latest position of their 2 or 3 bytes finds them.
constexpr std::uint32_t CHAIN_BYTES = 4;

std::uint32_t hashChain(const std::uint8_t* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, CHAIN_BYTES);
    return static_cast<std::uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - HASH_BITS));
}

std::uint32_t hash3(const std::uint8_t* p) {
    std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
    return (v * 2654435761u) >> (32 - HASH3_BITS);
}

std::uint32_t pair(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }

class MatchFinder {
public:
    MatchFinder(std::span<const std::uint8_t> data, const ParseOptions& options)
        : data_(data), options_(options), head_(std::size_t(1) << HASH_BITS, NONE),
          head3_(std::size_t(1) << HASH3_BITS, NONE), pairHead_(std::size_t(1) << 16, NONE),
          prev_(WINDOW, NONE) {}

    // Every position is inserted once, in order, before the search at the next one.
    void insert(std::uint32_t at) {
        const std::uint8_t* p = data_.data() + at;
        std::size_t left = data_.size() - at;
        if (left >= CHAIN_BYTES) {
            std::uint32_t h = hashChain(p);
            prev_[at & (WINDOW - 1)] = head_[h];
            head_[h] = static_cast<std::int32_t>(at);
        }
        if (left >= 3) head3_[hash3(p)] = static_cast<std::int32_t>(at);
        if (left >= 2) pairHead_[pair(p)] = static_cast<std::int32_t>(at);
    }

    // The best match at `at` among the inserted positions before it, following at
    // most `chain` links.
    Match find(std::uint32_t at, int chain) const {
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
        if (limit >= 2) consider(pairHead_[pair(p)], 2);
        if (limit >= 3) consider(head3_[hash3(p)], 3);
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
                    std::uint32_t length = commonLength(p, q, limit);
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

private:
    std::span<const std::uint8_t> data_;
    ParseOptions options_;
    std::vector<std::int32_t> head_;
    std::vector<std::int32_t> head3_;
    std::vector<std::int32_t> pairHead_;
    std::vector<std::int32_t> prev_;
};

// Typical code lengths: a match adds a literal run code, a distance and a length.
int valueCost(std::uint32_t value, int codeBits) { return codeBits + extraBits(valueSymbol(value)); }

}  // namespace

int matchGain(std::uint32_t length, std::uint32_t distance) {
    if (length < MIN_MATCH) return 0;
    int cost = 3 + valueCost(unpack::distanceValue(distance), 4) + valueCost(unpack::lengthValue(length), 2);
    return 8 * static_cast<int>(length) - cost;
}

std::vector<Sequence> parseLazy(std::span<const std::uint8_t> data, const ParseOptions& options) {
    std::vector<Sequence> sequences;
    MatchFinder finder(data, options);
    std::uint32_t size = static_cast<std::uint32_t>(data.size());
    std::uint32_t literalStart = 0;
    std::uint32_t at = 0;
    while (at < size) {
        Match match = finder.find(at, options.maxChain);
        finder.insert(at);
        int gain = matchGain(match.length, match.distance);
        int cost = options.matchCost + (at - literalStart >= LONG_RUN ? options.runBreakCost : 0);
        if (gain <= cost) {
            ++at;
            continue;
        }
        // Lazy matching: a better match one byte on turns this byte into a literal.
        while (match.length < options.lazyLength && at + 1 < size) {
            // A good match already in hand earns the next position a shorter search.
            int chain = match.length >= options.goodLength ? options.maxChain / 4 : options.maxChain;
            Match next = finder.find(at + 1, chain);
            int nextGain = matchGain(next.length, next.distance);
            if (nextGain <= gain) break;
            ++at;
            finder.insert(at);
            match = next;
            gain = nextGain;
        }
        sequences.push_back({at - literalStart, match.length, match.distance});
        for (std::uint32_t i = at + 1; i < at + match.length; ++i) finder.insert(i);
        at += match.length;
        literalStart = at;
    }
    sequences.push_back({size - literalStart, 0, 0});
    return sequences;
}

namespace {

constexpr int GREEDY_HASH_BITS = 15;

std::uint32_t hashGreedy(const std::uint8_t* p) { return (load32(p) * 2654435761u) >> (32 - GREEDY_HASH_BITS); }

}  // namespace

std::vector<Sequence> parseGreedy(std::span<const std::uint8_t> data, const ParseOptions& options) {
    std::vector<Sequence> sequences;
    sequences.reserve(data.size() / 16 + 1);  // about one match in 16 bytes on text
    std::vector<std::uint32_t> table(std::size_t(1) << GREEDY_HASH_BITS, 0);  // position + 1; 0 for none
    const std::uint32_t size = static_cast<std::uint32_t>(data.size());
    const std::uint8_t* base = data.data();
    std::uint32_t literalStart = 0;
    std::uint32_t at = 0;
    while (at + CHAIN_BYTES <= size) {
        const std::uint8_t* p = base + at;
        std::uint32_t& slot = table[hashGreedy(p)];
        std::uint32_t candidate = slot;
        slot = at + 1;
        if (candidate == 0 || at + 1 - candidate > MAX_DISTANCE || load32(base + candidate - 1) != load32(p)) {
            // Long stretches without a match are crossed in growing steps, as LZ4 does:
            // data that does not pack costs little time.
            at += 1 + ((at - literalStart) >> options.greedySkipShift);
            continue;
        }
        std::uint32_t from = candidate - 1;
        std::uint32_t length =
            CHAIN_BYTES + commonLength(p + CHAIN_BYTES, base + from + CHAIN_BYTES,
                                       std::min(size - at, MAX_MATCH) - CHAIN_BYTES);
        // A match that starts earlier takes the literals before it that agree.
        while (at > literalStart && from > 0 && base[at - 1] == base[from - 1] && length < MAX_MATCH) {
            --at;
            --from;
            ++length;
        }
        sequences.push_back({at - literalStart, length, at - from});
        at += length;
        literalStart = at;
        // The match's last positions go in the table: the next match often starts there.
        if (at + CHAIN_BYTES <= size && at >= 2) table[hashGreedy(base + at - 2)] = at - 1;
    }
    sequences.push_back({size - literalStart, 0, 0});
    return sequences;
}

std::vector<Sequence> parse(std::span<const std::uint8_t> data, const ParseOptions& options) {
    switch (options.method) {
        case ParseMethod::Greedy: return parseGreedy(data, options);
        case ParseMethod::Lazy: return parseLazy(data, options);
        case ParseMethod::Optimal: return parseOptimal(data, options);
    }
    return parseLazy(data, options);
}

}  // namespace sfx::pack
