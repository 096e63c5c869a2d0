// The byte layout of a volume around its members: the trailer at the file's end, the
// directory header, and the big-endian fields read where they lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sfx::volume {

constexpr std::uint8_t DIRECTORY_MAGIC[4] = {'J', 'V', 'Q', 'A'};
constexpr std::size_t TRAILER_SIZE = 4;
constexpr std::size_t DIRECTORY_HEADER_SIZE = 8;
// Offsets in the directory header.
constexpr std::size_t HEADER_DIRECTORY_SIZE = 4;
constexpr std::size_t HEADER_DIRECTORY_CRC = 6;
// The first group lies right behind the header.
constexpr std::uint32_t FIRST_GROUP_OFFSET = 8;
// directorySize is 16 bits, so the whole directory fits this buffer.
constexpr std::size_t DIRECTORY_BUFFER_SIZE = 0x10000;

inline std::uint16_t readBe16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

inline std::uint32_t readBe32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t(readBe16(bytes, at)) << 16 | readBe16(bytes, at + 2);
}

// The trailer's 4 bytes give the absolute offset of the directory header.
inline std::uint32_t trailerDirectoryOffset(std::span<const std::uint8_t> trailer) {
    return readBe32(trailer, 0);
}

inline bool hasDirectoryMagic(std::span<const std::uint8_t> header) {
    for (std::size_t i = 0; i < sizeof DIRECTORY_MAGIC; ++i)
        if (header[i] != DIRECTORY_MAGIC[i]) return false;
    return true;
}

inline std::uint16_t headerDirectorySize(std::span<const std::uint8_t> header) {
    return readBe16(header, HEADER_DIRECTORY_SIZE);
}

}  // namespace sfx::volume
