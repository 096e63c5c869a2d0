// CRC-32C (Castagnoli: reflected polynomial 0x82F63B78, start and final inversion),
// the strong checksum that the extension block keeps for every member's unpacked bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx::common {

// Continues `crc` (0 for a fresh start) over `count` bytes: crc32c(ab) equals
// updateCrc32c(updateCrc32c(0, a), b).
// With the processor's CRC-32C instruction where it has one, else updateCrc32cSliced.
std::uint32_t updateCrc32c(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);

// The same values eight bytes a step through tables, on any processor.
std::uint32_t updateCrc32cSliced(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);

}  // namespace sfx::common
