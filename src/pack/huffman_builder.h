// Code lengths from symbol frequencies for the packed method's tables: at most 16
// symbols, no code longer than 15 bits.
#pragma once

#include <array>
#include <cstdint>

#include "unpack/value_code.h"

namespace sfx::pack {

// The symbol limit and the longest code are the format's.
using unpack::MAX_CODE_LENGTH;
using unpack::MAX_SYMBOLS;

using SymbolCounts = std::array<std::uint32_t, MAX_SYMBOLS>;
using CodeLengths = std::array<std::uint8_t, MAX_SYMBOLS>;

// Optimal lengths of at most `maxLength` bits (package-merge) for the symbols with a
// count above 0; unused symbols get 0. A single used symbol gets length 1, the one
// 1-bit code a table can hold alone.
CodeLengths buildCodeLengths(const SymbolCounts& counts, int maxLength = MAX_CODE_LENGTH);

}  // namespace sfx::pack
