#include "unpack/huffman_table.h"

namespace sfx::unpack {
namespace {

std::uint16_t reverseBits(std::uint16_t bits, int length) {
    std::uint16_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed = static_cast<std::uint16_t>(reversed << 1 | (bits >> i & 1));
    return reversed;
}

}  // namespace

void assignCodes(HuffmanTable& table, const std::uint8_t* lengths, int n) {
    // Most significant bit first in a 16-bit accumulator; oversubscribed lengths wrap
    // it and the first matching entry wins, as in the faithful decoder.
    std::uint16_t nextCode = 0;
    int written = 0;
    for (int length = 1; length <= 15; ++length) {
        std::uint16_t step = static_cast<std::uint16_t>(0x8000 >> (length - 1));
        for (int symbol = 0; symbol < n; ++symbol) {
            if (lengths[symbol] != length) continue;
            HuffmanEntry& entry = table.entries[written++];
            entry.mask = static_cast<std::uint16_t>((1u << length) - 1);
            entry.code = reverseBits(static_cast<std::uint16_t>(nextCode >> (16 - length)), length);
            entry.symbol = static_cast<std::uint8_t>(symbol);
            entry.length = static_cast<std::uint8_t>(length);
            nextCode = static_cast<std::uint16_t>(nextCode + step);
        }
    }
    table.validEntries = static_cast<std::uint8_t>(written);
}

bool readHuffmanTable(BitReader& reader, const std::uint8_t* window, HuffmanTable& table) {
    int n = readBits(reader, window, 5);
    if (n == 0) return true;
    if (n > MAX_SYMBOLS) return false;
    std::uint8_t lengths[MAX_SYMBOLS];
    for (int symbol = 0; symbol < n; ++symbol)
        lengths[symbol] = static_cast<std::uint8_t>(readBits(reader, window, 4));
    assignCodes(table, lengths, n);
    return true;
}

bool decodeValue(BitReader& reader, const std::uint8_t* window, const HuffmanTable& table,
                 std::uint16_t& value) {
    for (int i = 0; i < table.validEntries; ++i) {
        const HuffmanEntry& entry = table.entries[i];
        if ((reader.low & entry.mask) != entry.code) continue;
        readBits(reader, window, entry.length);
        int symbol = entry.symbol;
        value = symbol < 2 ? static_cast<std::uint16_t>(symbol)
                           : static_cast<std::uint16_t>(1u << (symbol - 1) |
                                                        readBits(reader, window, symbol - 1));
        return true;
    }
    return false;
}

}  // namespace sfx::unpack
