// The optimal parse: over every match the tree finds, the cheapest path through each
// block of the data, priced in bits with the codes the block itself will be sent with,
// and in decode time.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "pack/encoder.h"

namespace sfx::pack {

// Blocks priced on their own: about what one chunk of output holds, so the prices are
// near the codes that the chunk's tables give.
constexpr std::uint32_t PARSE_BLOCK = 0x8000;

// Segments of the data parsed apart, each with the window before it as history: their
// bounds depend on the data alone, so the parse is the same whether they run on one
// thread or several.
constexpr std::uint32_t PARSE_SEGMENT = 1u << 20;

// Threads that a parse may borrow for its segments, shared by the parses of a build:
// the threads that pack files give theirs while they have no file to pack.
class SpareThreads {
public:
    explicit SpareThreads(unsigned count);
    bool take();     // one thread, if one is spare
    void acquire();  // one thread, once one is spare
    void give();     // back

private:
    std::atomic<int> spare_;
};

// The cheapest path for `data` under `options`: maxChain is the tree's depth, and a
// match of niceLength or more is taken whole. Each block is parsed `passes` times, each
// pass priced with the codes that the pass before it produced; the cheapest is kept.
// A match is charged matchCost bits for decoding it, and a literal run that holds
// bytes runStartCost bits more, on top of their coded size. Segments after the first
// run on options.spareThreads while it has any.
std::vector<Sequence> parseOptimal(std::span<const std::uint8_t> data, const ParseOptions& options);

}  // namespace sfx::pack
