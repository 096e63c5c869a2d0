#include "pack/greedy_parse.h"

#include <algorithm>

#include "pack/match.h"

namespace sfx::pack {
namespace {

// A candidate holds the first PROBE_BYTES bytes of the position, or is passed over.
constexpr std::uint32_t PROBE_BYTES = 4;
constexpr int GREEDY_HASH_BITS = 15;

std::uint32_t hashGreedy(const std::uint8_t* p) { return (load32(p) * 2654435761u) >> (32 - GREEDY_HASH_BITS); }

}  // namespace

std::vector<Sequence> parseGreedy(std::span<const std::uint8_t> data, const ParseOptions& options) {
    // Every match is at least PROBE_BYTES long, so the list never outgrows this; what is
    // not written is never touched.
    std::vector<Sequence> sequences;
    sequences.reserve(data.size() / PROBE_BYTES + 1);
    // Positions + EMPTY: a slot never written, at 0, lies beyond the window from every
    // position, so one test passes over it and a far candidate alike.
    constexpr std::uint32_t EMPTY = MAX_DISTANCE + 1;
    std::vector<std::uint32_t> table(std::size_t(1) << GREEDY_HASH_BITS, 0);
    const std::uint32_t size = static_cast<std::uint32_t>(data.size());
    const std::uint8_t* base = data.data();
    std::uint32_t literalStart = 0;
    std::uint32_t at = 0;
    while (at + PROBE_BYTES <= size) {
        const std::uint8_t* p = base + at;
        std::uint32_t& slot = table[hashGreedy(p)];
        std::uint32_t candidate = slot;
        slot = at + EMPTY;
        if (at + EMPTY - candidate > MAX_DISTANCE || load32(base + candidate - EMPTY) != load32(p)) {
            // Long stretches without a match are crossed in growing steps, as LZ4 does:
            // data that does not pack costs little time.
            at += 1 + ((at - literalStart) >> options.greedySkipShift);
            continue;
        }
        std::uint32_t from = candidate - EMPTY;
        std::uint32_t length =
            PROBE_BYTES + commonLengthInLine(p + PROBE_BYTES, base + from + PROBE_BYTES,
                                             std::min(size - at, MAX_MATCH) - PROBE_BYTES);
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
        if (at + PROBE_BYTES <= size && at >= 2) table[hashGreedy(base + at - 2)] = at - 2 + EMPTY;
    }
    sequences.push_back({size - literalStart, 0, 0});
    return sequences;
}

}  // namespace sfx::pack
