// The block that every unpackMember call works in: both windows and the code tables.
// The run claims it once at start and hands it unchanged to every call.
#pragma once

#include <cstdint>

#include "unpack/huffman_table.h"
#include "unpack/windows.h"

namespace sfx::unpack {

struct WorkArea {
    alignas(64) std::uint8_t inputWindow[INPUT_BUFFER_SIZE + WINDOW_SLACK];
    alignas(64) std::uint8_t outputWindow[OUTPUT_BUFFER_SIZE + WINDOW_SLACK];
    HuffmanTable runTable;
    HuffmanTable distanceTable;
    HuffmanTable lengthTable;
};

}  // namespace sfx::unpack
