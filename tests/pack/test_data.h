// Data for the encoder's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace sfx::testing {

// Bytes that do not pack, the same for the same seed.
inline std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    return data;
}

}  // namespace sfx::testing
