// A code table of the packed method: up to 16 entries in code assignment order.
#pragma once

#include <cstdint>

namespace sfx::unpack {

struct HuffmanEntry {
    std::uint16_t mask;    // (1 << length) - 1
    std::uint16_t code;    // the code's bits in stream order, first bit in bit 0
    std::uint8_t symbol;   // 0 to 15: the symbol's place in the transmitted list
    std::uint8_t length;   // 1 to 15
};

constexpr int HUFFMAN_ENTRIES = 16;

// Tables are never cleared: an entry keeps its content until a later transmission
// for the same table overwrites it, also from one member to the next.
struct HuffmanTable {
    HuffmanEntry entries[HUFFMAN_ENTRIES] = {};
};

}  // namespace sfx::unpack
