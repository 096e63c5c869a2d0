// The command line: the token scanners and the parser that fills the run's options,
// destination and first file spec from the command tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/run_state.h"

namespace sfx::driver {

constexpr std::uint8_t CR = 0x0D;

// A token's position and first byte, or the end of the line.
struct TokenAt {
    bool end;
    std::size_t position;
    std::uint8_t first;
};

// The first position at or behind `position` that holds no space. The tail ends at its
// CR, or at the end of the span should a host leave the CR out.
TokenAt skipSpaces(std::span<const std::uint8_t> tail, std::size_t position);
// The token behind the one at `position`.
TokenAt nextToken(std::span<const std::uint8_t> tail, std::size_t position);

// Clears the run's options and counters, sets the length byte to 0 (the empty token)
// and takes the destination, the first spec and the option letters from the tail.
void parseCommandLine(std::span<std::uint8_t> tail, RunState& state);

// The bytes of the token at `position`, to its CR or the span's end: what copyUpper
// reads. The empty token reads as an empty string.
std::span<const std::uint8_t> tokenText(std::span<const std::uint8_t> tail, std::size_t position);

}  // namespace sfx::driver
