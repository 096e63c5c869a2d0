// A judgement made before the parse: whether packing could make a file smaller at all.
// Data that holds no repeats (a file that is itself compressed, say) packs to no less
// than it is, and the parses of the higher levels cost the most on exactly such data.
#pragma once

#include <cstdint>
#include <span>

namespace sfx::pack {

// False only when the bytes are spread near evenly over their values (an order-0
// entropy of MIN_ENTROPY bits a byte or more, so that short repeats are rare) and a
// greedy pass that probes every position finds repeats of 4 bytes or more covering
// under 1/MIN_MATCHED_SHARE of the data: too little for any parse to pay back what a
// packed member costs beyond a stored one. Its cost is a small part of a higher
// level's parse.
constexpr double MIN_ENTROPY = 7.0;
constexpr std::uint64_t MIN_MATCHED_SHARE = 1024;
bool mightPack(std::span<const std::uint8_t> data);

}  // namespace sfx::pack
