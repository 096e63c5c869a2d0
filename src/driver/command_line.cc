/*
 * Scans the command tail in place: a token is kept as a position, not as a copy. parseCommandLine
 * steps through the tail with skipSpaces and nextToken and sorts what it finds into option letters
 * and positional roles. tokenText turns a kept position back into bytes, so it needs the same
 * tail.
 */
#include "driver/command_line.h"

namespace sfx::driver {
namespace {

constexpr std::uint8_t SPACE = 0x20;

void setOption(ExtractOptions& options, std::uint8_t letter) {
    switch (letter) {
        case 's': options.silent = true; break;
        case 'r': options.recurse = true; break;
        case 'e': options.stopOnError = true; break;
        case 'n': options.nameOnly = true; break;
        case 'l': options.oneLine = true; break;
        case 'c': options.keepPacked = true; break;
        default: break;  // anything else sets nothing, without a message
    }
}

}  // namespace

TokenAt skipSpaces(std::span<const std::uint8_t> tail, std::size_t position) {
    while (position < tail.size() && tail[position] == SPACE) ++position;
    if (position >= tail.size() || tail[position] == CR) return {true, position, CR};
    return {false, position, tail[position]};
}

TokenAt nextToken(std::span<const std::uint8_t> tail, std::size_t position) {
    while (position < tail.size() && tail[position] != SPACE && tail[position] != CR) ++position;
    if (position >= tail.size() || tail[position] == CR) return {true, position, CR};
    return skipSpaces(tail, position);
}

std::span<const std::uint8_t> tokenText(std::span<const std::uint8_t> tail, std::size_t position) {
    // subspan must not be given a position beyond the size.
    if (position >= tail.size()) return {};
    return tail.subspan(position);
}

CommandLine parseCommandLine(std::span<std::uint8_t> tail) {
    CommandLine line;
    if (tail.empty()) return line;
    // NO_TOKEN points at this byte, so copyUpper stops on it at once and yields an empty string.
    tail[0] = 0;

    // Positional roles go to the first two tokens, and only until an option appears.
    int positional = 0;
    bool optionSeen = false;
    for (TokenAt token = skipSpaces(tail, 1); !token.end; token = nextToken(tail, token.position)) {
        if (token.first == '-') {
            optionSeen = true;
            std::size_t letter = token.position + 1;
            // Only the first letter behind the dash counts: -sr sets silent alone.
            if (letter < tail.size()) setOption(line.options, tail[letter]);
            continue;
        }
        // For OUT -s A, OUT becomes the destination, but A is passed over and firstSpec stays
        // NO_TOKEN.
        if (optionSeen) continue;
        if (positional == 0) line.destination = token.position;
        if (positional == 1) line.firstSpec = token.position;
        ++positional;
    }
    return line;
}

}  // namespace sfx::driver
