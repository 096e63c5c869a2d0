/*
 * Renders counts for messages and reads a typed size back into bytes; the noun form and the
 * expansion warning both build on the plain grouped number, and nothing here keeps state.
 */
#include "counts.h"

#include <fmt/format.h>

#include <cmath>

namespace sfx::tool {

std::string counted(std::uint64_t value) { return fmt::format("{}", fmt::group_digits(value)); }

std::string counted(std::uint64_t value, const char* one, const char* many) {
    return counted(value) + " " + (value == 1 ? one : many);
}

std::string expansionWarning(std::uint64_t unpacked, std::uint64_t volumeSize) {
    // The zero test must come before the division. The quotient is whole, so 999,999 bytes out of
    // a 1,000-byte volume give 999 and no warning, while 1,000,000 give one.
    if (volumeSize == 0 || unpacked / volumeSize < BOMB_EXPANSION) return {};
    return "its files unpack to " + counted(unpacked) + " bytes, " + counted(unpacked / volumeSize) +
           " times the volume's " + counted(volumeSize) +
           "; sfx extract weighs that against the free space, and --max-size caps it";
}

std::optional<std::uint64_t> parseSize(std::string_view text) {
    double multiplier = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'k': case 'K': multiplier = 1024.0; break;
            case 'm': case 'M': multiplier = 1024.0 * 1024; break;
            case 'g': case 'G': multiplier = 1024.0 * 1024 * 1024; break;
            case 't': case 'T': multiplier = 1024.0 * 1024 * 1024 * 1024; break;
        }
        if (multiplier != 1) text.remove_suffix(1);
    }
    // Digits, then at most one point and more digits.
    std::size_t digits = 0, points = 0;
    for (char c : text) {
        if (c == '.') ++points;
        else if (c >= '0' && c <= '9') ++digits;
        else return std::nullopt;
    }
    if (digits == 0 || points > 1 || text.size() > 30) return std::nullopt;
    const double value = std::stod(std::string(text)) * multiplier;
    // A double past the range of 64 bits must not reach the cast, whose result would be undefined.
    // "1.5M" arrives here as 1.5 * 1,048,576 = 1,572,864.
    if (value >= 18446744073709551616.0) return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

}  // namespace sfx::tool
