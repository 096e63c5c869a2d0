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
    // From this offset on, every byte of inputWindow is zero, so a clear behind the
    // data stops here; whoever fills the input window moves it up with noteInputSet.
    // A fresh area assumes nothing is clear yet.
    std::uint32_t inputClearFrom = INPUT_BUFFER_SIZE + WINDOW_SLACK;

    void noteInputSet(const std::uint8_t* end) {
        auto offset = static_cast<std::uint32_t>(end - inputWindow);
        if (offset > inputClearFrom) inputClearFrom = offset;
    }
};

}  // namespace sfx::unpack
