// The greedy parse of the fastest level: the first match that one hash probe finds is
// taken, and stretches without a match are crossed in growing steps.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pack/encoder.h"

namespace sfx::pack {

std::vector<Sequence> parseGreedy(std::span<const std::uint8_t> data, const ParseOptions& options);

}  // namespace sfx::pack
