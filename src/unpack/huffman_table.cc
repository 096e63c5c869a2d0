/*
 * Builds canonical codes from code lengths sent in the bit stream and decodes values by a linear
 * search through them. readHuffmanTable reads the lengths and passes them to assignCodes, which
 * fills the table that decodeValue later searches. Codes are stored bit-reversed so that they
 * compare directly with the low end of the reader's bits.
 */
#include "unpack/huffman_table.h"

namespace sfx::unpack {
namespace {

// The code's bits in stream order: the first (most significant) bit into bit 0.
std::uint16_t reverseBits(std::uint16_t bits, int length) {
    std::uint32_t v = bits;
    // Swapping neighbouring bits, pairs, nibbles and bytes reverses all 16 bits; the last shift
    // brings the code back down to bit 0. The code 110 of length 3 becomes 0x6000, then 011.
    v = (v & 0x5555) << 1 | (v >> 1 & 0x5555);
    v = (v & 0x3333) << 2 | (v >> 2 & 0x3333);
    v = (v & 0x0F0F) << 4 | (v >> 4 & 0x0F0F);
    v = (v & 0x00FF) << 8 | (v >> 8 & 0x00FF);
    return static_cast<std::uint16_t>(v >> (16 - length));
}

}  // namespace

void assignCodes(HuffmanTable& table, const std::uint8_t* lengths, int n) {
    // Most significant bit first in a 16-bit accumulator; oversubscribed lengths wrap
    // it and the first matching entry wins, as in the faithful decoder. Entries go
    // by length, then by symbol: a counting sort.
    int perLength[MAX_CODE_LENGTH + 1] = {};
    for (int symbol = 0; symbol < n; ++symbol) ++perLength[lengths[symbol]];
    int next[MAX_CODE_LENGTH + 1];
    int written = 0;
    for (int length = 1; length <= MAX_CODE_LENGTH; ++length) {
        next[length] = written;
        written += perLength[length];
    }
    std::uint16_t firstCode[MAX_CODE_LENGTH + 1];
    std::uint16_t code = 0;
    for (int length = 1; length <= MAX_CODE_LENGTH; ++length) {
        firstCode[length] = code;
        // Each code of this length takes 0x8000 >> (length - 1) of the 16-bit code space. Lengths
        // 1, 2, 2 start at 0x0000 and 0x8000, which gives the codes 0, 10 and 11.
        code = static_cast<std::uint16_t>(code + perLength[length] * (0x8000u >> (length - 1)));
    }
    for (int symbol = 0; symbol < n; ++symbol) {
        int length = lengths[symbol];
        if (length == 0) continue;
        int index = next[length]++;
        HuffmanEntry& entry = table.entries[index];
        std::uint16_t assigned = firstCode[length];
        firstCode[length] = static_cast<std::uint16_t>(assigned + (0x8000u >> (length - 1)));
        entry.mask = static_cast<std::uint16_t>((1u << length) - 1);
        entry.code = reverseBits(static_cast<std::uint16_t>(assigned >> (16 - length)), length);
        entry.symbol = static_cast<std::uint8_t>(symbol);
        entry.length = static_cast<std::uint8_t>(length);
    }
    table.validEntries = static_cast<std::uint8_t>(written);
}

bool readHuffmanTable(BitReader& reader, const std::uint8_t* window, HuffmanTable& table) {
    int n = readBits(reader, window, 5);
    // A count of 0 keeps the codes of the earlier transmission in use.
    if (n == 0) return true;
    // Five bits can say up to 31, more than `lengths` and the table's entries hold, so this check
    // must precede the loop.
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
        // The extra bits follow the code in the stream, so the code has to be consumed before they
        // are read.
        readBits(reader, window, entry.length);
        int extra = extraBits(entry.symbol);
        value = static_cast<std::uint16_t>(symbolBase(entry.symbol) | (extra ? readBits(reader, window, extra) : 0));
        return true;
    }
    return false;
}

}  // namespace sfx::unpack
