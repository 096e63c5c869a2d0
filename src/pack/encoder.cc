#include "pack/encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "pack/huffman_builder.h"
#include "pack/table_writer.h"

namespace sfx::pack {
namespace {

constexpr int HASH_BITS = 16;   // chain heads
constexpr int HASH3_BITS = 14;  // the latest position of 3 bytes
constexpr std::int32_t NONE = -1;
// Links are kept for one window of positions: a link is overwritten only once its
// position lies farther back than any match may reach.
constexpr std::uint32_t WINDOW = MAX_DISTANCE;

struct Match {
    std::uint32_t length = 0;
    std::uint32_t distance = 0;
};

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

// Common prefix of a and b, at most `limit` bytes.
std::uint32_t matchLength(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t limit) {
    std::uint32_t n = 0;
    while (n + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return n + static_cast<std::uint32_t>(std::countr_zero(x ^ y) / 8);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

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
            std::uint32_t length = matchLength(p, data_.data() + candidate, limit);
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
                    std::uint32_t length = matchLength(p, q, limit);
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

    // Matches at `at` of rising length, each at the nearest distance found for it: the
    // closest pair, the closest 3 bytes, then every longer match along the chain.
    void candidates(std::uint32_t at, int chain, std::vector<Match>& out) const {
        out.clear();
        std::uint32_t left = static_cast<std::uint32_t>(data_.size() - at);
        std::uint32_t limit = std::min(left, MAX_MATCH);
        if (limit < MIN_MATCH) return;
        const std::uint8_t* p = data_.data() + at;
        std::uint32_t longest = 0;
        auto take = [&](std::int32_t candidate) {
            if (candidate == NONE) return;
            std::uint32_t distance = at - static_cast<std::uint32_t>(candidate);
            if (distance > MAX_DISTANCE) return;
            std::uint32_t length = matchLength(p, data_.data() + candidate, limit);
            if (length <= longest) return;
            // A nearer match found before covers the shorter lengths.
            out.push_back({length, distance});
            longest = length;
        };
        std::int32_t nearest2 = pairHead_[pair(p)];
        std::int32_t nearest3 = limit >= 3 ? head3_[hash3(p)] : NONE;
        take(nearest2);
        if (nearest3 != nearest2) take(nearest3);
        if (limit < CHAIN_BYTES) return;
        std::int32_t candidate = head_[hashChain(p)];
        std::uint32_t nice = std::min(options_.niceLength, limit);
        std::uint32_t first = load32(p);
        while (candidate != NONE && chain-- > 0 && longest < nice) {
            std::uint32_t distance = at - static_cast<std::uint32_t>(candidate);
            if (distance > MAX_DISTANCE) break;
            const std::uint8_t* q = data_.data() + candidate;
            // The nearest positions of 2 and 3 bytes were measured already.
            if ((longest >= limit || q[longest] == p[longest]) && load32(q) == first && candidate != nearest2 &&
                candidate != nearest3)
                take(candidate);
            candidate = prev_[static_cast<std::uint32_t>(candidate) & (WINDOW - 1)];
        }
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

// Bits a value costs with a table of these lengths; a symbol the table lacks is priced
// as a long code.
struct ValuePrices {
    std::array<int, TABLE_SYMBOLS> bits{};
    explicit ValuePrices(const SymbolCounts& counts) {
        CodeLengths lengths = buildCodeLengths(counts);
        for (int s = 0; s < TABLE_SYMBOLS; ++s) bits[s] = (lengths[s] ? lengths[s] : 12) + extraBits(s);
    }
    int operator()(std::uint32_t value) const { return bits[valueSymbol(std::min(value, MAX_CODED_VALUE))]; }
};

std::array<SymbolCounts, 3> countSymbols(std::span<const Sequence> sequences) {
    std::array<SymbolCounts, 3> counts{};
    for (const Sequence& s : sequences) {
        ++counts[0][valueSymbol(std::min(s.literalLength, MAX_CODED_VALUE))];
        if (s.matchLength == 0) continue;
        ++counts[1][valueSymbol(s.distance - 1)];
        ++counts[2][valueSymbol(std::min(s.matchLength - MIN_MATCH, MAX_CODED_VALUE))];
    }
    return counts;
}

}  // namespace

int matchGain(std::uint32_t length, std::uint32_t distance) {
    if (length < MIN_MATCH) return 0;
    int cost = 3 + valueCost(distance - 1, 4) + valueCost(length - 2, 2);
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

struct Arrival {
    std::uint32_t price = UINT32_MAX;
    std::uint32_t literalRun = 0;  // literals since the last match
    std::uint16_t length = 0;      // the step that arrives here: 0 for a literal; at most MAX_MATCH
    std::uint16_t distance = 0;    // at most MAX_DISTANCE
};

}  // namespace

std::vector<Sequence> parse(std::span<const std::uint8_t> data, const ParseOptions& options) {
    return options.method == ParseMethod::Optimal ? parseOptimal(data, options) : parseLazy(data, options);
}

std::vector<Sequence> parseOptimal(std::span<const std::uint8_t> data, const ParseOptions& options) {
    // Prices from the statistics of a quick lazy parse of the same data.
    ParseOptions quick;
    quick.maxChain = 4;
    quick.matchCost = options.matchCost;
    quick.runBreakCost = options.runBreakCost;
    std::array<SymbolCounts, 3> counts = countSymbols(parseLazy(data, quick));
    ValuePrices runPrice(counts[0]), distancePrice(counts[1]), lengthPrice(counts[2]);

    std::uint32_t size = static_cast<std::uint32_t>(data.size());
    std::vector<Arrival> arrivals(std::size_t(size) + 1);
    arrivals[0].price = static_cast<std::uint32_t>(runPrice(0));
    MatchFinder finder(data, options);
    std::vector<Match> matches;
    const std::uint32_t matchCost = static_cast<std::uint32_t>(std::max(options.matchCost, 0));
    const std::uint32_t runBreakCost = static_cast<std::uint32_t>(std::max(options.runBreakCost, 0));
    for (std::uint32_t at = 0; at < size; ++at) {
        const Arrival& here = arrivals[at];
        // A literal lengthens the open run: its byte, and the change in the run's code.
        Arrival& next = arrivals[at + 1];
        std::uint32_t run = here.literalRun + 1;
        std::uint32_t literal = here.price + 8 + runPrice(run) - runPrice(run - 1);
        if (literal < next.price) next = {literal, run, 0, 0};

        finder.candidates(at, options.maxChain, matches);
        finder.insert(at);
        std::uint32_t shortest = MIN_MATCH;
        for (const Match& m : matches) {
            std::uint32_t base = here.price + runPrice(0) + distancePrice(m.distance - 1) + matchCost +
                                 (here.literalRun >= LONG_RUN ? runBreakCost : 0);
            for (std::uint32_t length = shortest; length <= m.length; ++length) {
                std::uint32_t price = base + lengthPrice(length - MIN_MATCH);
                Arrival& to = arrivals[at + length];
                if (price < to.price)
                    to = {price, 0, static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(m.distance)};
            }
            shortest = m.length + 1;
        }
        // A long match is taken as it is: the positions it covers are not searched.
        if (!matches.empty() && matches.back().length >= options.niceLength) {
            std::uint32_t length = matches.back().length;
            for (std::uint32_t i = at + 1; i < at + length; ++i) finder.insert(i);
            at += length - 1;
        }
    }

    // Back from the end along the cheapest arrivals; the literals met before a match
    // (going back) are the run behind it.
    std::vector<Sequence> sequences;
    std::uint32_t literals = 0;
    sequences.push_back({0, 0, 0});
    for (std::uint32_t at = size; at > 0;) {
        const Arrival& a = arrivals[at];
        if (a.length == 0) {
            ++literals;
            --at;
            continue;
        }
        sequences.back().literalLength = literals;
        literals = 0;
        sequences.push_back({0, a.length, a.distance});
        at -= a.length;
    }
    sequences.back().literalLength = literals;
    std::reverse(sequences.begin(), sequences.end());
    return sequences;
}

}  // namespace sfx::pack
