// The command line: the token scanners, and the parser that takes the options, the
// destination and the first file spec from the command tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sfx::driver {

constexpr std::uint8_t CR = 0x0D;

// Tokens are positions in the command tail; position 0, the length byte that the
// parser clears, is the empty token that stands for "none".
constexpr std::size_t NO_TOKEN = 0;

struct ExtractOptions {
    bool silent = false;
    bool recurse = false;
    bool stopOnError = false;
    bool nameOnly = false;
    bool oneLine = false;
    bool keepPacked = false;
};

// What the parser takes from the tail; it holds for the whole run.
struct CommandLine {
    std::size_t destination = NO_TOKEN;
    std::size_t firstSpec = NO_TOKEN;
    ExtractOptions options;
};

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

// Sets the length byte to 0 (the empty token) and takes the destination, the first
// spec and the option letters from the tail.
CommandLine parseCommandLine(std::span<std::uint8_t> tail);

// The bytes of the token at `position`, to its CR or the span's end: what copyUpper
// reads. The empty token reads as an empty string.
std::span<const std::uint8_t> tokenText(std::span<const std::uint8_t> tail, std::size_t position);

}  // namespace sfx::driver
