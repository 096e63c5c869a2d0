#include "unpack/crc16.h"

#include <array>

namespace sfx::unpack {
namespace {

// Entry i is i shifted right eight times, each shift followed by an XOR with 0xA001
// when the bit shifted out was 1.
constexpr std::array<std::uint16_t, 256> makeCrc16Table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> CRC16_TABLE = makeCrc16Table();

}  // namespace

std::uint16_t updateCrc16(std::uint16_t crc, const std::uint8_t* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>(CRC16_TABLE[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

}  // namespace sfx::unpack
