// Match candidates for the greedy-to-lazy middle: chains of earlier positions that share
// their first 4 bytes, and the latest position of every 3 bytes and every byte pair for
// the short matches that pay only close by.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pack/encoder.h"
#include "pack/match.h"

namespace sfx::pack {

class HashChains {
public:
    HashChains(std::span<const std::uint8_t> data, const ParseOptions& options);

    // Every position is inserted once, in order, before the search at the next one.
    void insert(std::uint32_t at);

    // The best match at `at` among the inserted positions before it, following at
    // most `chain` links.
    Match find(std::uint32_t at, int chain) const;

private:
    std::span<const std::uint8_t> data_;
    ParseOptions options_;
    std::vector<std::int32_t> head_;
    std::vector<std::int32_t> head3_;
    std::vector<std::int32_t> pairHead_;
    std::vector<std::int32_t> prev_;
};

}  // namespace sfx::pack
