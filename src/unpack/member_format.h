// The member header that every member begins with, and the status of one unpacking.
#pragma once

#include <cstdint>

namespace sfx::unpack {

constexpr std::uint8_t MEMBER_MAGIC[3] = {'J', 'V', 'Q'};
constexpr std::uint8_t METHOD_STORED = 0;
constexpr std::uint8_t METHOD_PACKED = 1;

constexpr std::uint32_t STORED_HEADER_SIZE = 8;
constexpr std::uint32_t PACKED_HEADER_SIZE = 18;

// Offsets in the member header.
constexpr std::uint32_t HEADER_METHOD = 3;
constexpr std::uint32_t HEADER_UNPACKED_SIZE = 4;
constexpr std::uint32_t HEADER_PACKED_SIZE = 8;
constexpr std::uint32_t HEADER_UNPACKED_CRC = 12;
constexpr std::uint32_t HEADER_PACKED_CRC = 14;
constexpr std::uint32_t HEADER_IN_PLACE_MARGIN = 16;
constexpr std::uint32_t HEADER_CHUNK_COUNT = 17;

// Failure codes of an UnpackStatus.
constexpr std::int32_t BAD_HEADER = 0;
constexpr std::int32_t PACKED_CRC_MISMATCH = -1;
constexpr std::int32_t DATA_CRC_MISMATCH = -2;
constexpr std::int32_t READ_ERROR = -3;
constexpr std::int32_t WRITE_ERROR = -4;

struct UnpackStatus {
    bool ok;
    std::int32_t value;  // unpackedSize on success (as unsigned), a failure code otherwise

    static UnpackStatus success(std::uint32_t unpackedSize) {
        return {true, static_cast<std::int32_t>(unpackedSize)};
    }
    static UnpackStatus failure(std::int32_t code) { return {false, code}; }
};

}  // namespace sfx::unpack
