// How the packed method codes a value: a code for its symbol, then the value's bits
// below its leading 1; and the bases that turn a match's distance and length values
// into bytes. The decoders and the writing side all take these rules from here.
#pragma once

#include <bit>
#include <cstdint>

namespace sfx::unpack {

// A table transmission's 5-bit symbol count can say up to 31; a valid stream never
// sends more than this.
constexpr int MAX_SYMBOLS = 16;
// A code length is sent in 4 bits; 0 marks a symbol unused.
constexpr int MAX_CODE_LENGTH = 15;

// Symbol 0 stands for the value 0, symbol 1 for 1, and symbol s (2 to 15) for 2^(s-1)
// to 2^s - 1, its extra bits the value's bits below the leading 1.
constexpr int extraBits(int symbol) { return symbol < 2 ? 0 : symbol - 1; }
constexpr std::uint32_t symbolBase(int symbol) { return symbol < 2 ? std::uint32_t(symbol) : 1u << (symbol - 1); }
// That is the value's bit width, taken here without a branch (runs of 0, 1 and more
// follow each other unpredictably).
constexpr int valueSymbol(std::uint32_t value) {
    return static_cast<int>(std::bit_width(value | 1)) - static_cast<int>(value == 0);
}

constexpr int MAX_EXTRA_BITS = extraBits(MAX_SYMBOLS - 1);
// The largest value a table's symbols can carry: symbol 15 with 14 extra bits.
constexpr std::uint32_t MAX_CODED_VALUE = symbolBase(MAX_SYMBOLS - 1) * 2 - 1;
// The most bits one value takes, its code and its extra bits.
constexpr int MAX_VALUE_BITS = MAX_CODE_LENGTH + MAX_EXTRA_BITS;

// A match copies `length value + MIN_MATCH` bytes from `distance value + 1` bytes back.
constexpr std::uint32_t MIN_MATCH = 2;
constexpr std::uint32_t MIN_DISTANCE = 1;
constexpr std::uint32_t MAX_MATCH = MAX_CODED_VALUE + MIN_MATCH;
constexpr std::uint32_t MAX_DISTANCE = MAX_CODED_VALUE + MIN_DISTANCE;

constexpr std::uint32_t matchLength(std::uint32_t lengthValue) { return lengthValue + MIN_MATCH; }
constexpr std::uint32_t matchDistance(std::uint32_t distanceValue) { return distanceValue + MIN_DISTANCE; }
constexpr std::uint32_t lengthValue(std::uint32_t length) { return length - MIN_MATCH; }
constexpr std::uint32_t distanceValue(std::uint32_t distance) { return distance - MIN_DISTANCE; }

static_assert(MAX_CODED_VALUE == 32767 && MAX_MATCH == 32769 && MAX_DISTANCE == 32768);
static_assert(valueSymbol(MAX_CODED_VALUE) == MAX_SYMBOLS - 1);

}  // namespace sfx::unpack
