// The lazy parse: at each position the best match over hash chains, given up for a
// better one a byte on; the levels between the greedy parse and the optimal one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pack/encoder.h"

namespace sfx::pack {

std::vector<Sequence> parseLazy(std::span<const std::uint8_t> data, const ParseOptions& options = {});

}  // namespace sfx::pack
