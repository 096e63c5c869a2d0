// The bit reader of the packed stream in its faithful step-by-step form: 16-bit
// little-endian words whose bits are taken lowest first, with runs of literal bytes
// lying between the words. The step-by-step decoder reads with it; the fast decoder
// keeps its own wider lookahead in locals and maps it back onto these fields.
#pragma once

#include <cstdint>

namespace sfx::unpack {

struct BitReader {
    std::uint16_t low = 0;    // the next 16 stream bits; bit 0 is read next
    std::uint16_t high = 0;   // its lowest `count` bits follow `low`
    std::uint8_t count = 0;   // valid bits in `high`, 0 to 15
    // Input window offset of the word loaded last; a literal run begins here. Wider
    // than 16 bits so that a hostile stream cannot wrap it before the decoder's guard
    // sees it.
    std::uint32_t position = 0;
};

// The word at `at`: the byte there is its low half.
inline std::uint16_t wordAt(const std::uint8_t* window, std::uint32_t at) {
    return static_cast<std::uint16_t>(window[at] | window[at + 1] << 8);
}

void startBits(BitReader& reader, const std::uint8_t* window);
// The next n bits (1 to 16), the first in bit 0.
std::uint16_t readBits(BitReader& reader, const std::uint8_t* window, int n);
// After a literal run copied from `position` and `position` advanced past it: the
// stream goes on with the word behind the literal bytes.
void realignBits(BitReader& reader, const std::uint8_t* window);

}  // namespace sfx::unpack
