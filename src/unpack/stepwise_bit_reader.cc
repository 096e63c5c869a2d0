#include "unpack/stepwise_bit_reader.h"

namespace sfx::unpack {
namespace {

// The lookahead is `high` over `low`; shifting it by k moves the lowest k bits of
// `high` into the top of `low`.
void shiftLookahead(BitReader& reader, int k) {
    std::uint32_t lookahead = std::uint32_t(reader.high) << 16 | reader.low;
    lookahead >>= k;
    reader.low = static_cast<std::uint16_t>(lookahead);
    reader.high = static_cast<std::uint16_t>(lookahead >> 16);
}

}  // namespace

void startBits(BitReader& reader, const std::uint8_t* window) {
    reader.low = wordAt(window, 0);
    reader.count = 0;
    reader.position = 0;
}

std::uint16_t readBits(BitReader& reader, const std::uint8_t* window, int n) {
    std::uint16_t result = n == 16 ? reader.low
                                   : static_cast<std::uint16_t>(reader.low & ((1u << n) - 1));
    if (reader.count >= n) {
        shiftLookahead(reader, n);
        reader.count = static_cast<std::uint8_t>(reader.count - n);
        return result;
    }
    int oldCount = reader.count;
    shiftLookahead(reader, oldCount);
    reader.position += 2;
    reader.high = wordAt(window, reader.position);
    shiftLookahead(reader, n - oldCount);
    reader.count = static_cast<std::uint8_t>(oldCount + 16 - n);
    return result;
}

void realignBits(BitReader& reader, const std::uint8_t* window) {
    int c = reader.count;
    std::uint32_t w = wordAt(window, reader.position);
    reader.low = static_cast<std::uint16_t>((reader.low & ((1u << c) - 1)) | ((w << c) & 0xFFFF));
    // With c = 0 nothing of `high` is valid; the shift by 16 leaves 0 there.
    reader.high = static_cast<std::uint16_t>(w >> (16 - c));
}

}  // namespace sfx::unpack
