/*
 * Walks the data once, cutting it into sequences of a literal run and the match that closes it.
 * Each position enters the hash chains once, in order, and one that is searched enters only after
 * its search.
 */
#include "pack/lazy_parse.h"

#include "pack/hash_chains.h"

namespace sfx::pack {

std::vector<Sequence> parseLazy(std::span<const std::uint8_t> data, const ParseOptions& options) {
    std::vector<Sequence> sequences;
    HashChains finder(data, options);
    std::uint32_t size = static_cast<std::uint32_t>(data.size());
    std::uint32_t literalStart = 0;
    std::uint32_t at = 0;
    while (at < size) {
        Match match = finder.find(at, options.maxChain);
        finder.insert(at);
        int gain = matchGain(match.length, match.distance);
        // A run of LONG_RUN or more raises the bar, so a weak match does not break it.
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
        // Bytes given up by the lazy step lie between `literalStart` and `at`, so this run counts
        // them.
        sequences.push_back({at - literalStart, match.length, match.distance});
        // `at` itself is already in the chains.
        for (std::uint32_t i = at + 1; i < at + match.length; ++i) finder.insert(i);
        at += match.length;
        literalStart = at;
    }
    // Matchless end, pushed even for empty data or a run of 0.
    sequences.push_back({size - literalStart, 0, 0});
    return sequences;
}

}  // namespace sfx::pack
