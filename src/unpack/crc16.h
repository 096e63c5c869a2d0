// Crc16: CRC-16/ARC, the reflected polynomial 0xA001, start value 0, no final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx::unpack {

std::uint16_t updateCrc16(std::uint16_t crc, const std::uint8_t* bytes, std::size_t length);

}  // namespace sfx::unpack
