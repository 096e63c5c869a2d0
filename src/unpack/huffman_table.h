// A code table of the packed method: up to 16 entries in code assignment order,
// received from the stream and used to decode values.
#pragma once

#include <cstdint>

#include "unpack/stepwise_bit_reader.h"
#include "unpack/value_code.h"

namespace sfx::unpack {

struct HuffmanEntry {
    std::uint16_t mask;    // (1 << length) - 1
    std::uint16_t code;    // the code's bits in stream order, first bit in bit 0
    std::uint8_t symbol;   // 0 to 15: the symbol's place in the transmitted list
    std::uint8_t length;   // 1 to MAX_CODE_LENGTH
};

constexpr int HUFFMAN_ENTRIES = MAX_SYMBOLS;
// Codes of up to this many bits resolve in one look-up of the fast decoder; longer
// ones take a search. Our encoder gives no symbol a longer code: with 16 symbols the
// bound costs next to nothing.
constexpr int FAST_CODE_LENGTH = 10;

// Tables are never cleared: an entry keeps its content until a later transmission
// for the same table overwrites it, also from one member to the next.
struct HuffmanTable {
    HuffmanEntry entries[HUFFMAN_ENTRIES] = {};
    // Entries written by the latest transmission with a symbol count above 0; the
    // search for a code stops there. 0 for a table never sent, so that a stream that
    // keeps such a table finds no code in it.
    std::uint8_t validEntries = 0;
};

// Canonical codes for the lengths of symbols 0 to n - 1 (0: symbol unused), written
// over the table's first entries in assignment order.
void assignCodes(HuffmanTable& table, const std::uint8_t* lengths, int n);

// One table transmission. False when the symbol count is above MAX_SYMBOLS: the
// table is then left as it was and the stream is damaged.
bool readHuffmanTable(BitReader& reader, const std::uint8_t* window, HuffmanTable& table);

// One code and its extra bits. False when the code matches none of the entries of
// the latest transmission: damaged data, nothing consumed.
bool decodeValue(BitReader& reader, const std::uint8_t* window, const HuffmanTable& table,
                 std::uint16_t& value);

}  // namespace sfx::unpack
