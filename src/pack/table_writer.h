// Code tables on the writing side: the canonical codes of a list of code lengths,
// their transmission, and values coded by their symbol class.
#pragma once

#include <cstdint>

#include "pack/bit_writer.h"
#include "pack/huffman_builder.h"

namespace sfx::pack {

// A value's symbol and extra bits, and the largest value, are the format's.
using unpack::extraBits;
using unpack::MAX_CODED_VALUE;
using unpack::valueSymbol;

// Values below this are coded from a table of their own: runs and lengths mostly are.
constexpr std::uint32_t SMALL_VALUES = 32;

struct CodeTable {
    CodeLengths lengths{};
    std::array<std::uint16_t, MAX_SYMBOLS> codes{};  // in stream order, first bit in bit 0
    // The code and extra bits of each small value, as codeValue gives them.
    std::array<std::uint32_t, SMALL_VALUES> smallBits{};
    std::array<std::uint8_t, SMALL_VALUES> smallCounts{};

    // Symbols transmitted: up to the last used one; zero lengths behind it are not sent.
    int transmittedSymbols() const;
    int transmissionBits() const { return 5 + 4 * transmittedSymbols(); }
    bool covers(const SymbolCounts& counts) const;
    // Bits that the codes and extra bits of these symbol counts take.
    std::uint64_t codedBits(const SymbolCounts& counts) const;
};

// Canonical codes by the reader's own assignment (unpack::assignCodes): by length,
// then by symbol, most significant bit first, each code reversed into stream order.
CodeTable makeCodeTable(const CodeLengths& lengths);

// A table transmission: the count of symbols, then a 4-bit length for each.
void writeTable(BitWriter& writer, const CodeTable& table);
// A count of 0: the reader keeps the table it has.
inline void writeKeptTable(BitWriter& writer) { writer.writeBits(0, 5); }

// A value's code, then its extra bits, as one field of `count` bits; at most 15 + 14.
struct CodedValue {
    std::uint32_t bits;
    int count;
};
inline CodedValue codeValueBySymbol(const CodeTable& table, std::uint32_t value) {
    int symbol = valueSymbol(value);
    int extra = extraBits(symbol);
    return {table.codes[symbol] | (value & ((1u << extra) - 1)) << table.lengths[symbol], table.lengths[symbol] + extra};
}

inline CodedValue codeValue(const CodeTable& table, std::uint32_t value) {
    if (value < SMALL_VALUES) return {table.smallBits[value], table.smallCounts[value]};
    return codeValueBySymbol(table, value);
}

// The code, then the extra bits: one write.
inline void writeValue(BitWriter& writer, const CodeTable& table, std::uint32_t value) {
    CodedValue coded = codeValue(table, value);
    writer.writeBits(coded.bits, coded.count);
}

}  // namespace sfx::pack
