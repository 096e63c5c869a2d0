// Data for the encoder's tests, the same for the same seed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

namespace sfx::testing {

// Bytes that do not pack.
inline std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    return data;
}

// Random bytes over a small alphabet with repeats: literals, short and long matches.
inline std::vector<std::uint8_t> mixedBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data;
    while (data.size() < size) {
        if (data.size() > 16 && random() % 3 == 0) {
            std::size_t distance = 1 + random() % std::min<std::size_t>(data.size(), 40000);
            std::size_t length = 2 + random() % (random() % 8 == 0 ? 3000 : 20);
            for (std::size_t i = 0; i < length; ++i) data.push_back(data[data.size() - distance]);
        } else {
            data.push_back(static_cast<std::uint8_t>('a' + random() % 6));
        }
    }
    data.resize(size);
    return data;
}

// Words from a small vocabulary: packs well, with matches of every distance.
inline std::vector<std::uint8_t> textLike(std::size_t size, unsigned seed) {
    static const char* words[] = {"the ", "archive ", "member ", "window ", "chunk ", "of ", "a ",
                                  "packed ", "stream\n", "table ", "bits ", "and "};
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data;
    while (data.size() < size) {
        const char* w = words[random() % std::size(words)];
        data.insert(data.end(), w, w + std::strlen(w));
        if (random() % 7 == 0) data.push_back(static_cast<std::uint8_t>(random()));
    }
    data.resize(size);
    return data;
}

}  // namespace sfx::testing
