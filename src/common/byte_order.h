// The byte order of the volume's structures: every integer in the trailer, the
// directory and the member headers is big-endian, a 32-bit value two 16-bit ones with
// the high one first. The packed bit stream alone reads little-endian words; it has
// its own reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sfx::common {

// Read where they lie; the caller has checked that the field is inside `bytes`.
inline std::uint16_t readBe16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

inline std::uint32_t readBe32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t(readBe16(bytes, at)) << 16 | readBe16(bytes, at + 2);
}

inline void writeBe16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

inline void writeBe32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    writeBe16(bytes, at, static_cast<std::uint16_t>(value >> 16));
    writeBe16(bytes, at + 2, static_cast<std::uint16_t>(value));
}

inline void appendBe16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

inline void appendBe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    appendBe16(out, static_cast<std::uint16_t>(value >> 16));
    appendBe16(out, static_cast<std::uint16_t>(value));
}

}  // namespace sfx::common
