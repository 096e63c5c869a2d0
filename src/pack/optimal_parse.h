// The optimal parse: over every match the tree finds, the cheapest path through each
// block of the data, priced in bits with the codes the block itself will be sent with,
// and in decode time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pack/encoder.h"

namespace sfx::pack {

// Blocks priced on their own: about what one chunk of output holds, so the prices are
// near the codes that the chunk's tables give.
constexpr std::uint32_t PARSE_BLOCK = 0x8000;

// The cheapest path for `data` under `options`: maxChain is the tree's depth, and a
// match of niceLength or more is taken whole. Each block is parsed `passes` times, each
// pass priced with the codes that the pass before it produced; the cheapest is kept.
// A match is charged matchCost bits for decoding it, and a literal run that holds
// bytes runStartCost bits more, on top of their coded size.
std::vector<Sequence> parseOptimal(std::span<const std::uint8_t> data, const ParseOptions& options);

}  // namespace sfx::pack
