/*
 * Builds Huffman code tables, measures their cost and sends them. makeCodeTable derives the codes
 * from the lengths; writeTable sends the lengths alone, since the reader can assign the same codes
 * from them.
 */
#include "pack/table_writer.h"

#include "unpack/huffman_table.h"

namespace sfx::pack {

int CodeTable::transmittedSymbols() const {
    // Lengths 3, 0, 2 with only zeros behind them give 3: the zero in between is sent, to keep the
    // later symbol in its place.
    int count = MAX_SYMBOLS;
    while (count > 0 && lengths[count - 1] == 0) --count;
    return count;
}

bool CodeTable::covers(const SymbolCounts& counts) const {
    for (int s = 0; s < MAX_SYMBOLS; ++s)
        if (counts[s] != 0 && lengths[s] == 0) return false;
    return true;
}

std::uint64_t CodeTable::codedBits(const SymbolCounts& counts) const {
    std::uint64_t bits = 0;
    for (int s = 0; s < MAX_SYMBOLS; ++s) bits += std::uint64_t(counts[s]) * (lengths[s] + extraBits(s));
    return bits;
}

CodeTable makeCodeTable(const CodeLengths& lengths) {
    CodeTable table;
    table.lengths = lengths;
    // The reader's own assignment, so that both sides give each symbol the same code.
    unpack::HuffmanTable assigned;
    unpack::assignCodes(assigned, lengths.data(), MAX_SYMBOLS);
    for (int i = 0; i < assigned.validEntries; ++i) table.codes[assigned.entries[i].symbol] = assigned.entries[i].code;
    // This must follow the assignment of the codes, which codeValueBySymbol reads from the table.
    for (std::uint32_t value = 0; value < SMALL_VALUES; ++value) {
        CodedValue coded = codeValueBySymbol(table, value);
        table.smallBits[value] = coded.bits;
        table.smallCounts[value] = static_cast<std::uint8_t>(coded.count);
    }
    return table;
}

void writeTable(BitWriter& writer, const CodeTable& table) {
    int count = table.transmittedSymbols();
    writer.writeBits(static_cast<std::uint32_t>(count), 5);
    for (int s = 0; s < count; ++s) writer.writeBits(table.lengths[s], 4);
}

}  // namespace sfx::pack
