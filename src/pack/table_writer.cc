#include "pack/table_writer.h"

namespace sfx::pack {

int CodeTable::transmittedSymbols() const {
    int count = TABLE_SYMBOLS;
    while (count > 0 && lengths[count - 1] == 0) --count;
    return count;
}

bool CodeTable::covers(const SymbolCounts& counts) const {
    for (int s = 0; s < TABLE_SYMBOLS; ++s)
        if (counts[s] != 0 && lengths[s] == 0) return false;
    return true;
}

std::uint64_t CodeTable::codedBits(const SymbolCounts& counts) const {
    std::uint64_t bits = 0;
    for (int s = 0; s < TABLE_SYMBOLS; ++s) bits += std::uint64_t(counts[s]) * (lengths[s] + extraBits(s));
    return bits;
}

CodeTable makeCodeTable(const CodeLengths& lengths) {
    CodeTable table;
    table.lengths = lengths;
    std::uint16_t nextCode = 0;
    for (int length = 1; length <= MAX_CODE_LENGTH; ++length) {
        std::uint16_t step = static_cast<std::uint16_t>(0x8000 >> (length - 1));
        for (int s = 0; s < TABLE_SYMBOLS; ++s) {
            if (lengths[s] != length) continue;
            unsigned top = nextCode >> (16 - length);
            unsigned reversed = 0;
            for (int b = 0; b < length; ++b) reversed |= ((top >> b) & 1u) << (length - 1 - b);
            table.codes[s] = static_cast<std::uint16_t>(reversed);
            nextCode = static_cast<std::uint16_t>(nextCode + step);
        }
    }
    return table;
}

void writeTable(BitWriter& writer, const CodeTable& table) {
    int count = table.transmittedSymbols();
    writer.writeBits(static_cast<std::uint32_t>(count), 5);
    for (int s = 0; s < count; ++s) writer.writeBits(table.lengths[s], 4);
}

}  // namespace sfx::pack
