// The byte layout of a volume around its members: the trailer at the file's end and
// the directory header, read where they lie and written by the builder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/byte_order.h"

namespace sfx::volume {

constexpr std::uint8_t DIRECTORY_MAGIC[4] = {'J', 'V', 'Q', 'A'};
constexpr std::size_t TRAILER_SIZE = 4;
constexpr std::size_t DIRECTORY_HEADER_SIZE = 8;
// Offsets in the directory header.
constexpr std::size_t HEADER_DIRECTORY_SIZE = 4;
constexpr std::size_t HEADER_DIRECTORY_CRC = 6;
// The first group lies right behind the header.
constexpr std::uint32_t FIRST_GROUP_OFFSET = 8;
// A group: its 16-bit nextGroupOffset, its name and NUL, its records, and the NUL that
// ends them. A record: its name and NUL, then its 32-bit memberOffset.
constexpr std::size_t NEXT_GROUP_OFFSET_SIZE = 2;
constexpr std::size_t MEMBER_OFFSET_SIZE = 4;
// The bytes of a group of no records, and of one record, by the length of the name.
constexpr std::uint64_t emptyGroupSize(std::size_t nameLength) { return NEXT_GROUP_OFFSET_SIZE + nameLength + 1 + 1; }
constexpr std::uint64_t recordSize(std::size_t nameLength) { return nameLength + 1 + MEMBER_OFFSET_SIZE; }
// directorySize is 16 bits, so the whole directory fits this buffer.
constexpr std::size_t DIRECTORY_BUFFER_SIZE = 0x10000;

// The trailer's 4 bytes give the absolute offset of the directory header.
inline std::uint32_t trailerDirectoryOffset(std::span<const std::uint8_t> trailer) {
    return common::readBe32(trailer, 0);
}

inline std::array<std::uint8_t, TRAILER_SIZE> trailerBytes(std::uint32_t directoryOffset) {
    std::array<std::uint8_t, TRAILER_SIZE> trailer;
    common::writeBe32(trailer, 0, directoryOffset);
    return trailer;
}

inline bool hasDirectoryMagic(std::span<const std::uint8_t> header) {
    for (std::size_t i = 0; i < sizeof DIRECTORY_MAGIC; ++i)
        if (header[i] != DIRECTORY_MAGIC[i]) return false;
    return true;
}

inline std::uint16_t headerDirectorySize(std::span<const std::uint8_t> header) {
    return common::readBe16(header, HEADER_DIRECTORY_SIZE);
}

// The stub passes it over; a checker compares it.
inline std::uint16_t headerDirectoryCrc(std::span<const std::uint8_t> header) {
    return common::readBe16(header, HEADER_DIRECTORY_CRC);
}

// The magic, directorySize and directoryCrc over the header's 8 bytes.
inline void writeDirectoryHeader(std::span<std::uint8_t> header, std::uint16_t directorySize,
                                 std::uint16_t directoryCrc) {
    for (std::size_t i = 0; i < sizeof DIRECTORY_MAGIC; ++i) header[i] = DIRECTORY_MAGIC[i];
    common::writeBe16(header, HEADER_DIRECTORY_SIZE, directorySize);
    common::writeBe16(header, HEADER_DIRECTORY_CRC, directoryCrc);
}

}  // namespace sfx::volume
